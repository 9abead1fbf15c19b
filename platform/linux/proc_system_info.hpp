#pragma once

#include "pelvaro/platform/environment.hpp"
#include "pelvaro/platform/system_info.hpp"

namespace pelvaro::platform::linux_impl {

// CPU times from /proc/stat, memory from /proc/meminfo, volumes from the mount table and statvfs.
class ProcSystemInfo final : public SystemInfo {
public:
    explicit ProcSystemInfo(Environment& environment) : environment_(environment) {}
    std::vector<CpuTimes> cpu_times() override;
    MemoryFigures memory() override;
    std::vector<Volume> volumes() override;
    std::uint64_t uptime_ms() override;
    std::vector<std::string> cpu_brands() override;
    std::uint32_t physical_cores() override;

private:
    Environment& environment_;
};

} // namespace pelvaro::platform::linux_impl
