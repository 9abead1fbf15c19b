/*
 * Samples the machine's CPU load, memory, volumes, graphics adapters and processes into snapshots
 * and writes them as JSON records. open_system_monitor gathers what is kept between samples, such
 * as processor names and fallback adapters, and takes the first CPU times. Each take_snapshot then
 * measures load against the stored times and replaces them, so a load covers the span since the
 * previous call. The monitor holds pointers to the system information and the clock it was opened
 * with, so both must outlive it.
 */
#include "core/system/monitor/system_monitor.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/system/measures/nvidia.hpp"
#include "core/system/measures/registry_entry.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"

namespace pelvaro::system {
namespace {

// Counted in snapshots, not in time. The counter starts at 0 and is tested before it is raised, so
// the first snapshot refreshes, then the 16th, the 31st and so on.
constexpr std::uint64_t kVolumeRefreshEvery = 15;
constexpr std::size_t kTopGroups = 8;
constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The shortest text of the f32, so 0.1f is written 0.1 and not 0.10000000149011612.
base::json::Value f32_json(float value) {
    // JSON has no notation for NaN or infinity, so these become null.
    if (!std::isfinite(value))
        return nullptr;
    return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

float clamp_percent(double value) {
    // NaN needs its own test because clamp compares with < and would hand it through unchanged.
    return static_cast<float>(std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0));
}

// Folds every way of not getting a text, an empty level of the nested optional or a value that
// registry_text cannot convert, into one none.
std::optional<std::string> current_version_text(const platform::RegKey& key, std::string_view name) {
    auto value = value_if_present(key, name);
    if (!value || !*value)
        return std::nullopt;
    auto text = registry_text(**value);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

std::optional<std::uint64_t> build_number(const platform::RegKey& key) {
    auto text = current_version_text(key, "CurrentBuildNumber");
    if (!text)
        return std::nullopt;
    auto digits = base::trim(*text);
    std::uint64_t number = 0;
    // from_chars stops at the first non-digit without reporting an error, so the end is compared
    // as well: "22000x" is refused instead of read as 22000. A number too large for 64 bits comes
    // back through ec.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return number;
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, since an empty text is found at every position and the loop
// would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool is_excluded(std::string_view name, const std::vector<std::string>& excluded) {
    // Case is ignored for ASCII letters, so "Game.exe" in the list also excludes "game.EXE".
    return std::ranges::any_of(excluded, [&](const std::string& e) { return base::ascii_equal_ignore_case(e, name); });
}

// The product name only changes with an upgrade, so it is read with the volumes and not each tick.
void refresh_volumes(SystemMonitor& monitor) {
    monitor.volumes = monitor.system_info->volumes();
    monitor.os = windows_product_name();
}

} // namespace

base::json::Value write_json(const CpuInfo& cpu) {
    return base::json::write_record([&](auto& field) {
        field("name", cpu.name);
        field("cores", cpu.cores);
        field("threads", cpu.threads);
        field("usage", f32_json(cpu.usage));
        field("busiestCore", f32_json(cpu.busiest_core));
        field("temperature", cpu.temperature);
        field("temperatureSource", cpu.temperature_source);
    });
}

base::json::Value write_json(const DiskInfo& disk) {
    return base::json::write_record([&](auto& field) {
        field("mount", disk.mount);
        field("label", disk.label);
        field("total", disk.total);
        field("free", disk.free);
        field("removable", disk.removable);
    });
}

base::json::Value write_json(const ProcessGroup& group) {
    return base::json::write_record([&](auto& field) {
        field("app", group.app);
        field("cpu", f32_json(group.cpu));
        field("memory", group.memory);
        field("count", group.count);
        field("class", program_class_to_json(group.program_class));
    });
}

base::json::Value write_json(const Snapshot& s) {
    return base::json::write_record([&](auto& field) {
        field("at", s.at);
        field("cpu", write_json(s.cpu));
        field("gpus", s.gpus);
        field("memoryUsed", s.memory_used);
        field("memoryTotal", s.memory_total);
        field("disks", s.disks);
        field("processCount", s.process_count);
        field("backgroundCpu", f32_json(s.background_cpu));
        field("backgroundMemory", s.background_memory);
        field("top", s.top);
        field("os", s.os);
        field("uptime", s.uptime);
    });
}

// Feeds the other overload from the running platform's own services.
SystemMonitor open_system_monitor() {
    auto& machine = platform::machine();
    return open_system_monitor({machine.system_info(), machine.processes(), base::system_clock()});
}

SystemMonitor open_system_monitor(const MonitorPorts& ports) {
    SystemMonitor monitor;
    monitor.system_info = &ports.system_info;
    monitor.clock = &ports.clock;

    monitor.nvml = load_nvml(ports.nvml_linux_library);
    // A library that loads but cannot give a count is treated as having no devices, which keeps
    // the registry's NVIDIA adapters in the fallback list.
    if (monitor.nvml)
        monitor.nvml_has_devices = monitor.nvml->device_count().value_or(0) > 0;
    monitor.fallback_gpus = list_display_adapters();
    // the library speaks for the NVIDIA cards; the registry's entries of them would be twins
    if (monitor.nvml_has_devices)
        std::erase_if(monitor.fallback_gpus, [](const GpuInfo& gpu) { return gpu.vendor == "NVIDIA"; });

    monitor.scanner = new_process_scanner(ports.processes, ports.clock);
    monitor.cpu_brands = ports.system_info.cpu_brands();
    monitor.physical_cores = ports.system_info.physical_cores();
    refresh_process_table(monitor.scanner);

    refresh_volumes(monitor);
    // The baseline for the first snapshot. With nothing stored, cpu_load would have no pairs to
    // compare and would report 0.
    monitor.cpu_times = read_cpu_times(ports.system_info);
    monitor.samples = 0;
    return monitor;
}

std::vector<platform::CpuTimes> read_cpu_times(platform::SystemInfo& info) {
    return info.cpu_times();
}

// Compares running totals per processor with those of the last call. If one gained 75 idle of 100
// and another 50 idle of 100, the usage is 1 - 125/200 = 37.5 % and the busiest is 50 %.
CpuLoad cpu_load(platform::SystemInfo& info, std::vector<platform::CpuTimes>& stored) {
    auto fresh = read_cpu_times(info);
    double sum_idle = 0;
    double sum_total = 0;
    double busiest = 0;
    // The number of processors can differ between two readings; only indexes present in both are
    // compared.
    for (std::size_t i = 0; i < std::min(fresh.size(), stored.size()); ++i) {
        // signed: a processor that went offline and came back starts its counts again
        auto d_total = static_cast<double>(static_cast<std::int64_t>(fresh[i].total - stored[i].total));
        auto d_idle = static_cast<double>(static_cast<std::int64_t>(fresh[i].idle - stored[i].idle));
        sum_idle += d_idle;
        sum_total += d_total;
        // No elapsed time would mean dividing by zero, and counts that went backwards give no
        // meaningful load, so neither can become the busiest.
        if (d_total > 0) {
            double load = (1.0 - d_idle / d_total) * 100.0;
            if (!std::isnan(load))
                busiest = std::max(busiest, load);
        }
    }
    // Dividing the sums weights each processor by its elapsed time, unlike an average of the
    // single percentages.
    double usage = sum_total > 0 ? (1.0 - sum_idle / sum_total) * 100.0 : 0.0;
    // Replaced only after the loop, which still needs the old values; this reading is the baseline
    // of the next call.
    stored = std::move(fresh);
    // Clamping catches an idle count that grew by more than the total, which would otherwise give
    // a negative load.
    return {clamp_percent(usage), clamp_percent(busiest)};
}

// Devices read through the library come first, then the registry's adapters. The latter were
// stripped of NVIDIA entries at opening only if the library had devices, so a card is not listed
// twice.
std::vector<GpuInfo> read_nvidia_gpus(SystemMonitor& monitor) {
    if (!monitor.nvml)
        return monitor.fallback_gpus;
    auto gpus = monitor.nvml->read_devices();
    gpus.insert(gpus.end(), monitor.fallback_gpus.begin(), monitor.fallback_gpus.end());
    return gpus;
}

std::vector<DiskInfo> list_volumes(const SystemMonitor& monitor) {
    std::vector<DiskInfo> disks;
    for (const auto& volume : monitor.volumes) {
        if (volume.total == 0)
            continue;
        std::string_view mount = volume.mount;
        // A mount such as "C:\" is reported as "C:".
        while (mount.ends_with('\\'))
            mount.remove_suffix(1);
        disks.push_back(DiskInfo{std::string(mount), volume.label, volume.total, volume.free, volume.removable});
    }
    return disks;
}

// Falls back to plain "Windows" when the key or the name cannot be read. From build 22000 on,
// "Windows 10 Pro" becomes "Windows 11 Pro"; the trailing space in the pattern leaves a bare
// "Windows 10" as it is. An unreadable build number leaves the name unchanged.
std::string windows_product_name() {
    auto key = key_if_present(platform::Hive::local_machine, kCurrentVersionKey, platform::KeyAccess::read);
    if (!key || !*key)
        return "Windows";
    auto name = current_version_text(**key, "ProductName");
    if (!name)
        return "Windows";
    // Windows 11 still calls itself Windows 10 here; only the build number tells them apart
    if (auto build = build_number(**key); build && *build >= 22000)
        replace_all(*name, "Windows 10 ", "Windows 11 ");
    return std::move(*name);
}

// Hands back the scanned processes along with the snapshot, so the caller can go on working with
// the same list without a second scan.
std::pair<Snapshot, std::vector<ProcessEntry>> take_snapshot(SystemMonitor& monitor,
                                                             const std::vector<std::string>& excluded_exes) {
    auto& info = *monitor.system_info;
    auto load = cpu_load(info, monitor.cpu_times);
    monitor.memory = info.memory();
    if (monitor.samples % kVolumeRefreshEvery == 0)
        refresh_volumes(monitor);
    ++monitor.samples;

    auto processes = scan_processes(monitor.scanner);

    Snapshot s;
    // Counts every scanned process, including the protected and excluded ones that the background
    // sums and groups below pass over.
    s.process_count = processes.size();
    std::vector<ProcessGroup> groups;
    // The keys are views, so `processes` must not be changed or moved while this map is in use.
    std::unordered_map<std::string_view, std::size_t> group_of; // names point into `processes`
    for (const auto& p : processes) {
        if (p.program_class == ProgramClass::protected_ || is_excluded(p.name, excluded_exes))
            continue;
        s.background_cpu += p.cpu;
        s.background_memory += p.memory;
        // A new app is mapped to the index its group is about to get. An index stays valid when
        // push_back reallocates the vector, where a pointer or reference would not. The group
        // takes its class from the first process seen.
        auto [it, added] = group_of.try_emplace(p.app, groups.size());
        if (added)
            groups.push_back(ProcessGroup{p.app, 0, 0, 0, p.program_class});
        auto& group = groups[it->second];
        group.cpu += p.cpu;
        group.memory += p.memory;
        ++group.count;
    }
    std::ranges::stable_sort(groups, [](const ProcessGroup& a, const ProcessGroup& b) {
        // strong_order ranks every float, NaN included, whereas a plain comparison with NaN would
        // break the consistent ordering the sort requires. Higher CPU comes first, then higher
        // memory; groups equal in both stay in the order they were first seen.
        auto order = std::strong_order(a.cpu, b.cpu);
        return order != 0 ? order > 0 : a.memory > b.memory;
    });
    // Cut only after sorting, so the heaviest groups remain. The background totals were summed
    // before and still include the groups dropped here.
    if (groups.size() > kTopGroups)
        groups.resize(kTopGroups);
    s.top = std::move(groups);

    auto temperature = read_cpu_temperature();
    // Milliseconds since the clock's epoch, taken after the load, process and temperature
    // readings.
    s.at = std::chrono::duration_cast<std::chrono::milliseconds>(monitor.clock->wall_now().time_since_epoch()).count();

    // The list can be empty, and front() on an empty vector is undefined.
    s.cpu.name = monitor.cpu_brands.empty() ? std::string() : std::string(base::trim(monitor.cpu_brands.front()));
    s.cpu.cores = monitor.physical_cores;
    // Relies on the list having one brand entry per logical processor.
    s.cpu.threads = monitor.cpu_brands.size();
    s.cpu.usage = load.usage;
    s.cpu.busiest_core = load.busiest_core;
    // Value and source are set together, so without a reading both keep their defaults.
    if (temperature) {
        s.cpu.temperature = temperature->value;
        s.cpu.temperature_source = temperature->source;
    }

    s.gpus = read_nvidia_gpus(monitor);
    s.memory_total = monitor.memory.total;
    // Unsigned arithmetic: if more were reported available than there is in total, the difference
    // would wrap to a huge number, so it counts as 0.
    s.memory_used =
        monitor.memory.total > monitor.memory.available ? monitor.memory.total - monitor.memory.available : 0;
    s.disks = list_volumes(monitor);
    s.os = monitor.os;
    // Whole seconds, with the rest cut off: 90,500 ms gives 90.
    s.uptime = info.uptime_ms() / 1000;
    return {std::move(s), std::move(processes)};
}

} // namespace pelvaro::system
