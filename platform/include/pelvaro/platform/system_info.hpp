#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelvaro::platform {

// Idle time and busy-plus-idle time of one logical processor, in 100-nanosecond units.
struct CpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
};

struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

struct Volume {
    std::string mount; // as Windows names it ("C:\")
    std::string label;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    bool removable = false;
};

// CPU, memory, volumes and uptime of the machine.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual std::vector<CpuTimes> cpu_times() = 0; // empty when the query fails
    virtual MemoryFigures memory() = 0;
    virtual std::vector<Volume> volumes() = 0;
    virtual std::uint64_t uptime_ms() = 0;
    // Brand text per logical processor, and the physical core count (0 when unknown).
    virtual std::vector<std::string> cpu_brands() = 0;
    virtual std::uint32_t physical_cores() = 0;
};

} // namespace pelvaro::platform
