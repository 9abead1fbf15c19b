/*
 * Keeps a regular file open and remembers which file it was, so that its content can be read and
 * its path checked later. open records device, inode, size and both times from the descriptor
 * itself, and still_named_by compares them with what the path names now.
 */
#include "pelvaro/platform/held_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace pelvaro::platform {
namespace {

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

OsResult<HeldFile> HeldFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        if (code == ENOENT)
            return os_fail(win32::file_not_found);
        if (code == ENOTDIR)
            return os_fail(win32::path_not_found);
        if (code == EACCES || code == EPERM)
            return os_fail(win32::access_denied);
        return os_fail(31); // a device attached to the system is not functioning
    }
    struct stat st {};
    // Asking the descriptor rather than the path makes the identity belong to the file that was
    // really opened.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return os_fail(win32::access_denied); // what Windows says when a folder is opened as a file
    }
    return HeldFile(fd, Identity{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)});
}

HeldFile::~HeldFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::filesystem::path HeldFile::content_path() const {
    // Leads to the open file even if its name has been removed or replaced. It works only inside
    // this process and while this object holds the descriptor.
    return "/proc/self/fd/" + std::to_string(fd_);
}

bool HeldFile::still_named_by(const std::filesystem::path& path) const {
    struct stat st {};
    if (fd_ < 0 || ::stat(path.c_str(), &st) != 0)
        return false;
    // The change time is part of the comparison, so a mere change of permissions also gives false.
    return Identity{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)} == identity_;
}

} // namespace pelvaro::platform
