#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <utility>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// A file held open for reading from its check until it is used, so that the file checked is the
// file used. Windows shares such a handle with readers only; here the name can still be pointed at
// another file and the file written, so `still_named_by` tells whether that happened.
class HeldFile {
public:
    static OsResult<HeldFile> open(const std::filesystem::path& path);

    HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}
    HeldFile& operator=(HeldFile&&) = delete;
    HeldFile(const HeldFile&) = delete;
    ~HeldFile();

    // A path that reads the held file itself, whatever its old name names by now.
    std::filesystem::path content_path() const;
    // true when `path` names this very file and nothing was written to it since it was opened.
    bool still_named_by(const std::filesystem::path& path) const;

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified_ns = 0;
        std::int64_t changed_ns = 0;
        bool operator==(const Identity&) const = default;
    };

    HeldFile(int fd, Identity identity) : fd_(fd), identity_(identity) {}

    int fd_;
    Identity identity_;
};

} // namespace pelvaro::platform
