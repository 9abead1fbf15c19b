#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::base {

// The whole content of a file; a failure is a file error with the system's text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or replaces the file's content. With `sync` the bytes are on the disk before it returns.
Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644,
                              bool sync = false);

} // namespace pelvaro::base
