#include "core/base/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pelvaro::base {
namespace {

// Between the removal and the creation someone may plant the name again; that many tries, then the
// name's error.
constexpr int kCreateAttempts = 3;
constexpr std::size_t kCopyBuffer = 131'072;

std::unexpected<CoreError> fail_errno(int code) {
    return fail(io_error_from_errno(code));
}

std::unexpected<CoreError> fail_closing(int fd) {
    int code = errno;
    ::close(fd);
    return fail_errno(code);
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail_errno(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes, syncs when asked and closes; the descriptor is closed whatever fails.
Result<void> write_and_close(int fd, std::string_view bytes, bool sync) {
    if (auto written = write_all(fd, bytes); !written) {
        ::close(fd);
        return written;
    }
    if (sync && ::fsync(fd) != 0)
        return fail_closing(fd);
    // a full disk may only show at close on some file systems
    if (::close(fd) != 0)
        return fail_errno(errno);
    return {};
}

Result<void> copy_content(int in, int out) {
    std::vector<char> buffer(kCopyBuffer);
    while (true) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail_errno(errno);
        if (n == 0)
            return {};
        TRY(write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    }
}

} // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail_errno(errno);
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

Result<int> create_fresh_file(const std::filesystem::path& path, mode_t mode) {
    for (int attempt = 1;; ++attempt) {
        // unlink takes the name away, never what a link names; a folder refuses it
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return fail_errno(errno);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || attempt == kCreateAttempts)
            return fail_errno(errno);
    }
}

Result<void> write_file_bytes(const std::filesystem::path& path, std::string_view bytes, mode_t mode, bool sync) {
    return write_and_close(TRY(create_fresh_file(path, mode)), bytes, sync);
}

Result<void> copy_file_fresh(const std::filesystem::path& source, const std::filesystem::path& target) {
    // Non-blocking, so a pipe under the source's name cannot hold the open; only regular files pass.
    int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return fail_errno(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return fail_closing(in);
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return fail_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    auto out = create_fresh_file(target, 0600);
    if (!out) {
        ::close(in);
        return fail(std::move(out).error());
    }
    auto copied = copy_content(in, *out);
    ::close(in);
    // the permissions exactly as the source has them, not narrowed by the umask
    if (copied && ::fchmod(*out, st.st_mode & 0777) != 0)
        copied = fail_errno(errno);
    if (::close(*out) != 0 && copied)
        copied = fail_errno(errno);
    if (!copied)
        ::unlink(target.c_str());
    return copied;
}

Result<void> append_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
    // Non-blocking, so a pipe planted under the name cannot hold the open.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail_errno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail_closing(fd);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        return fail_errno(EACCES);
    }
    return write_and_close(fd, bytes, false);
}

Result<void> write_chosen_file_bytes(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return fail_errno(errno);
    return write_and_close(fd, bytes, false);
}

} // namespace pelvaro::base
