#pragma once

#include <string>

#include "core/base/clock.hpp"

namespace pelvaro::base {

// RFC 3339 in local time with whole seconds and a numeric offset, never "Z":
// 2024-05-01T18:30:05+02:00. The offset is the one in force at that instant.
std::string format_rfc3339_local(WallTime time);

std::string now_rfc3339(const Clock& clock = system_clock());

// The local time in a strftime format, for names of files ("%Y%m%d-%H%M%S"); at most 63 characters.
std::string format_local(WallTime time, const char* strftime_format);

} // namespace pelvaro::base
