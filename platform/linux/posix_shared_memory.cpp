#include "linux/posix_shared_memory.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace pelvaro::platform::linux_impl {
namespace {

// Holds the descriptor, never a mapping: a mapped page that the writer truncates away raises SIGBUS
// on the next read, while pread on a shorter memory simply returns less.
class PosixView final : public SharedView {
public:
    explicit PosixView(int fd) : fd_(fd) {}
    ~PosixView() override { close(fd_); }
    PosixView(const PosixView&) = delete;
    PosixView& operator=(const PosixView&) = delete;

    std::optional<std::uint64_t> size() const override {
        struct stat info {};
        // a removed memory has no name left, and one published anew is another object under it
        if (fstat(fd_, &info) != 0 || info.st_nlink == 0 || info.st_size < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
        std::size_t done = 0;
        while (done < into.size() && offset <= kMaxOffset - done) {
            ssize_t n = pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the end of the memory as it is now
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
};

} // namespace

std::unique_ptr<SharedView> PosixSharedMemory::open(std::string_view windows_name) {
    auto name = posix_name(windows_name);
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    return std::make_unique<PosixView>(fd);
}

std::string PosixSharedMemory::posix_name(std::string_view windows_name) {
    std::string name = prefix_ + std::string(windows_name);
    // a POSIX name has no slash after the first; Windows namespaces ("Global\") become part of the name
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(prefix_.size()), name.end(), '\\', '_');
    return name;
}

} // namespace pelvaro::platform::linux_impl
