#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::base {

// The whole content of a file; a failure is a file error with the system's text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Every file the program writes under a name it chooses itself goes through the functions below.
// Such a name may lie in a folder others can write to, so whatever stands there (an old file, a
// symbolic or hard link to some other file) is removed and a new file is created in its place:
// writing never reaches another file through the name. A folder at the name is not removed and
// fails.

// Creates that new file, open for writing, and gives its descriptor, which the caller closes.
Result<int> create_fresh_file(const std::filesystem::path& path, mode_t mode = 0644);

// Writes the bytes as a new file under the name. With `sync` they are on the disk before it returns.
Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644,
                              bool sync = false);

// Copies a regular file's content and permissions to a new file under `target`; the source is read
// through links. A copy that fails part-way is removed.
Result<void> copy_file_fresh(const std::filesystem::path& source, const std::filesystem::path& target);

// Appends to the regular file under the name, creating it when missing. A link, or a file with a
// second name elsewhere, is refused without writing.
Result<void> append_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// For a path the user picked in a dialog: the file is written as the name leads, through links,
// and an existing file keeps its identity with the new content.
Result<void> write_chosen_file_bytes(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

} // namespace pelvaro::base
