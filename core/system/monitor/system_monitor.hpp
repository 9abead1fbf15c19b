#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/clock.hpp"
#include "core/base/json.hpp"
#include "core/system/monitor/gpu_info.hpp"
#include "core/system/monitor/nvml.hpp"
#include "core/system/processes/process_scan.hpp"
#include "pelvaro/platform/machine.hpp"
#include "pelvaro/platform/system_info.hpp"

namespace pelvaro::system {

struct CpuInfo {
    std::string name;
    std::uint64_t cores = 0;
    std::uint64_t threads = 0;
    float usage = 0;
    float busiest_core = 0;
    std::optional<double> temperature;
    std::optional<std::string> temperature_source;

    bool operator==(const CpuInfo&) const = default;
};

struct DiskInfo {
    std::string mount;
    std::string label;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    bool removable = false;

    bool operator==(const DiskInfo&) const = default;
};

// Background processes that share one display name.
struct ProcessGroup {
    std::string app;
    float cpu = 0;
    std::uint64_t memory = 0;
    std::uint64_t count = 0;
    ProgramClass program_class = ProgramClass::unknown;

    bool operator==(const ProcessGroup&) const = default;
};

struct Snapshot {
    std::int64_t at = 0; // ms since 1970 (UTC)
    CpuInfo cpu;
    std::vector<GpuInfo> gpus;
    std::uint64_t memory_used = 0;
    std::uint64_t memory_total = 0;
    std::vector<DiskInfo> disks;
    std::uint64_t process_count = 0;
    float background_cpu = 0;
    std::uint64_t background_memory = 0;
    std::vector<ProcessGroup> top;
    std::string os;
    std::uint64_t uptime = 0; // seconds

    bool operator==(const Snapshot&) const = default;
};

base::json::Value write_json(const CpuInfo& cpu);
base::json::Value write_json(const DiskInfo& disk);
base::json::Value write_json(const ProcessGroup& group);
base::json::Value write_json(const Snapshot& snapshot);

// What the monitor reads the machine through.
struct MonitorPorts {
    platform::SystemInfo& system_info;
    platform::Processes& processes; // for its process scanner
    const base::Clock& clock;       // the scanner's CPU samples and the snapshot's `at`
    std::string nvml_linux_library = std::string(kLinuxNvmlLibrary); // empty: "nvml.dll" only
};

// The automation thread's view of the PC; never shared between threads.
struct SystemMonitor {
    platform::SystemInfo* system_info = nullptr;
    const base::Clock* clock = nullptr;
    ProcessScanner scanner;
    std::unique_ptr<Nvml> nvml; // none when it did not load or start
    bool nvml_has_devices = false;
    std::vector<GpuInfo> fallback_gpus;
    std::vector<platform::CpuTimes> cpu_times; // of the previous sample
    std::uint64_t samples = 0;
    // loaded once
    std::vector<std::string> cpu_brands;
    std::uint32_t physical_cores = 0;
    // refreshed by take_snapshot: memory every call, volumes and the product name every 15th
    platform::MemoryFigures memory;
    std::vector<platform::Volume> volumes;
    std::string os;
};

// Never fails; what is missing reads as empty or null.
SystemMonitor open_system_monitor();
SystemMonitor open_system_monitor(const MonitorPorts& ports);

// The snapshot of this tick and the process list it was made from. `excluded_exes` are the games of
// the stored profiles, left out of the background load whatever their letter case.
std::pair<Snapshot, std::vector<ProcessEntry>> take_snapshot(SystemMonitor& monitor,
                                                             const std::vector<std::string>& excluded_exes);

// Empty when the query fails.
std::vector<platform::CpuTimes> read_cpu_times(platform::SystemInfo& info = platform::machine().system_info());

struct CpuLoad {
    float usage = 0;        // all processors, 0..100
    float busiest_core = 0; // 0..100
};
// The load since `stored` was taken; `stored` becomes the fresh times.
CpuLoad cpu_load(platform::SystemInfo& info, std::vector<platform::CpuTimes>& stored);

// The NVIDIA devices with live values, then the adapters the library does not cover.
std::vector<GpuInfo> read_nvidia_gpus(SystemMonitor& monitor);
// The volumes of the last refresh with a size above 0.
std::vector<DiskInfo> list_volumes(const SystemMonitor& monitor);
// The Windows product name, "Windows" when it cannot be read.
std::string windows_product_name();

} // namespace pelvaro::system
