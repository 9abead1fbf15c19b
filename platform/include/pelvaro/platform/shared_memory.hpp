#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelvaro::platform {

// Named shared memory that another program publishes, read by copying: that program may shrink the
// memory, remove it or publish it anew at any moment, and a copy never faults where a mapping would.
class SharedView {
public:
    virtual ~SharedView() = default;
    // The size of the memory now; none once the other program has removed it or published another
    // memory under its name.
    virtual std::optional<std::uint64_t> size() const = 0;
    // Copies the bytes from `offset` on into `into` and returns how many there were: fewer when the
    // memory is shorter now, 0 past its end.
    virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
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
