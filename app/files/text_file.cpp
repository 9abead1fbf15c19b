/*
 * Reads a whole text file into memory under a size limit. The path is checked first, then the
 * opened descriptor, and finally the bytes that were read, since the file can change between these
 * steps. Only a failure of the first check carries the system's error; later ones give one of the
 * two fixed messages.
 */
#include "app/files/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/base/text.hpp"

namespace pelvaro::app {

namespace {

constexpr std::string_view kTooLarge = "Die Datei ist zu groß.";
constexpr std::string_view kNoText = "Die Datei ist keine Textdatei.";

// Closes the descriptor on each way out of the reader. Copying is forbidden because two owners
// would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t limit) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return base::fail(base::io_error_from_errno(errno));
    // stat follows symbolic links, so a link to a regular file passes while a folder is refused.
    if (!S_ISREG(info.st_mode))
        return base::fail(base::message_error(kNoText));
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return base::fail(base::message_error(kTooLarge));

    // Non-blocking, in case the path was swapped for a FIFO since the check.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return base::fail(base::message_error(kNoText));
    // Asks the descriptor, not the path, so the answer holds for the very file read below.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return base::fail(base::message_error(kNoText));

    // The file may grow after the check: what was read decides.
    std::string text;
    // One byte past the limit is enough to prove the file too large: with limit 10 at most 11
    // bytes are read. For the largest limit the addition would wrap to 0 and nothing would be
    // read.
    std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
    char buffer[64 * 1024];
    while (text.size() < cap) {
        // Never asks for more than is left: with a limit of 100000, full reads are 65536 and then
        // 34465 bytes.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, cap - text.size()));
        ssize_t n = ::read(fd.get(), buffer, want);
        // A signal interrupted the read before it delivered anything, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::fail(base::message_error(kNoText));
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.size() > limit)
        return base::fail(base::message_error(kTooLarge));
    if (!base::is_valid_utf8(text))
        return base::fail(base::message_error(kNoText));
    return text;
}

} // namespace pelvaro::app
