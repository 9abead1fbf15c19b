#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pelvaro::platform {

// A read-only view of named shared memory that another program publishes.
class SharedView {
public:
    virtual ~SharedView() = default;
    // The whole mapped view; every read must stay inside it.
    virtual std::span<const std::uint8_t> bytes() const = 0;
};

class SharedMemory {
public:
    virtual ~SharedMemory() = default;
    // The memory of that Windows name ("RTSSSharedMemoryV2", "Global\HWiNFO_SENS_SM2"), or none.
    virtual std::unique_ptr<SharedView> open(std::string_view windows_name) = 0;
    // The POSIX shared-memory name that stands for a Windows name on this machine.
    virtual std::string posix_name(std::string_view windows_name) = 0;
};

} // namespace pelvaro::platform
