#pragma once

#include <string>
#include <utility>

#include "pelvaro/platform/shared_memory.hpp"

namespace pelvaro::platform::linux_impl {

// POSIX shared memory opened read-only and read through its descriptor. Each Windows name maps to
// one fixed POSIX name, made unique per machine by `prefix`.
class PosixSharedMemory final : public SharedMemory {
public:
    explicit PosixSharedMemory(std::string prefix) : prefix_(std::move(prefix)) {}
    std::unique_ptr<SharedView> open(std::string_view windows_name) override;
    std::string posix_name(std::string_view windows_name) override;

private:
    std::string prefix_;
};

} // namespace pelvaro::platform::linux_impl
