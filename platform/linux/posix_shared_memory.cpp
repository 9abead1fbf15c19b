#include "linux/posix_shared_memory.hpp"

namespace pelvaro::platform::linux_impl {

std::unique_ptr<SharedView> PosixSharedMemory::open(std::string_view) { return nullptr; }

std::string PosixSharedMemory::posix_name(std::string_view windows_name) {
    return prefix_ + std::string(windows_name);
}

} // namespace pelvaro::platform::linux_impl
