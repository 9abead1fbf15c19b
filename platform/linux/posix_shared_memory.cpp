#include "linux/posix_shared_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace pelvaro::platform::linux_impl {
namespace {

// The mapping stays valid after the descriptor is closed and after the writer unlinks the name, so
// the view only holds the address.
class PosixView final : public SharedView {
public:
    PosixView(void* address, std::size_t size) : address_(address), size_(size) {}
    ~PosixView() override { munmap(address_, size_); }
    PosixView(const PosixView&) = delete;
    PosixView& operator=(const PosixView&) = delete;

    std::span<const std::uint8_t> bytes() const override { return {static_cast<const std::uint8_t*>(address_), size_}; }

private:
    void* address_;
    std::size_t size_;
};

} // namespace

std::unique_ptr<SharedView> PosixSharedMemory::open(std::string_view windows_name) {
    auto name = posix_name(windows_name);
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    void* address = MAP_FAILED;
    std::size_t size = 0;
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        size = static_cast<std::size_t>(info.st_size);
        address = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (address == MAP_FAILED)
        return nullptr;
    return std::make_unique<PosixView>(address, size);
}

std::string PosixSharedMemory::posix_name(std::string_view windows_name) {
    std::string name = prefix_ + std::string(windows_name);
    // a POSIX name has no slash after the first; Windows namespaces ("Global\") become part of the name
    std::replace(name.begin() + static_cast<std::ptrdiff_t>(prefix_.size()), name.end(), '\\', '_');
    return name;
}

} // namespace pelvaro::platform::linux_impl
