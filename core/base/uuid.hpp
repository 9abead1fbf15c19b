#pragma once

#include <string>

namespace pelvaro::base {

// A version-4 UUID from the operating system's random source, hyphenated and lower case.
std::string new_uuid_v4();

} // namespace pelvaro::base
