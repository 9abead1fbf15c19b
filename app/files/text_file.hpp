#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// A small UTF-8 text file of at most `limit` bytes. Only regular files are read, and never more
// than limit + 1 bytes, so a FIFO or a device picked in a dialog neither hangs nor floods memory.
Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t limit);

} // namespace pelvaro::app
