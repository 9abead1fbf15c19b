#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvaro::app {

inline constexpr std::size_t kFileNameMaxChars = 60;

// A display name as a file name: anything but letters, digits, "-", "_" and spaces becomes "_",
// the ends are trimmed, at most 60 characters stay. May be empty.
std::string sanitize_file_name(std::string_view name);

} // namespace pelvaro::app
