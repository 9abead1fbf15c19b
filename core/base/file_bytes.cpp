#include "core/base/file_bytes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelvaro::base {
namespace {

std::unexpected<CoreError> fail_closing(int fd) {
    int code = errno;
    ::close(fd);
    return fail(io_error_from_errno(code));
}

} // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(io_error_from_errno(errno));
    std::string bytes;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail_closing(fd);
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, mode_t mode, bool sync) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(io_error_from_errno(errno));
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail_closing(fd);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (sync && ::fsync(fd) != 0)
        return fail_closing(fd);
    // a full disk may only show at close on some file systems
    if (::close(fd) != 0)
        return fail(io_error_from_errno(errno));
    return {};
}

} // namespace pelvaro::base
