#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pelvaro/platform/environment.hpp"
#include "pelvaro/platform/system_info.hpp"

namespace pelvaro::platform::linux_impl {

// The kernel's text files read apart from the files themselves, so that tests can hand in text.

// One pair per "cpuN" line, in file order; ticks of `ticks_per_second` become 100-ns units.
std::vector<CpuTimes> parse_proc_stat(std::string_view text, long ticks_per_second);
// MemTotal and MemAvailable (MemFree on kernels without it), in bytes.
MemoryFigures parse_meminfo(std::string_view text);

struct CpuList {
    std::vector<std::string> brands;  // "model name" per logical processor; empty where there is none
    std::uint32_t physical_cores = 0; // distinct (physical id, core id) pairs; 0 when not given
};
CpuList parse_cpuinfo(std::string_view text);

struct MountEntry {
    std::string device;
    std::string mount_point;
    std::string type;
};
// The lines of /proc/self/mounts with their octal escapes ("\040") decoded.
std::vector<MountEntry> parse_mounts(std::string_view text);

// CPU times from /proc/stat, memory from /proc/meminfo, volumes from the mount table and statvfs.
// The simulated machine's drive is "C:\", followed by every mounted block-device file system.
class ProcSystemInfo final : public SystemInfo {
public:
    explicit ProcSystemInfo(Environment& environment);
    std::vector<CpuTimes> cpu_times() override;
    MemoryFigures memory() override;
    std::vector<Volume> volumes() override;
    std::uint64_t uptime_ms() override;
    std::vector<std::string> cpu_brands() override;
    std::uint32_t physical_cores() override;

private:
    Environment& environment_;
    long ticks_per_second_ = 100;
};

} // namespace pelvaro::platform::linux_impl
