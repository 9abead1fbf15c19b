/*
 * Reads NVIDIA cards through the NVIDIA Management Library, which is loaded at run time so that
 * the program also starts where it is not installed. Loading finds the library, looks up its
 * functions by name and starts it; only then does an Nvml object exist, which owns the library and
 * shuts it down at its end. Each call of read_devices asks the library afresh and builds one
 * record per card, leaving out single readings that are not supported.
 */
#include "core/system/monitor/nvml.hpp"

#include <cstring>

#include "core/base/text.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

// An empty name ends the search after the system folder, so a caller can rule out the second
// library.
std::unique_ptr<platform::DriverLibrary> open_library(std::string_view linux_library) {
    if (auto library = platform::machine().files().load_system_library("nvml.dll"))
        return std::move(*library);
    if (linux_library.empty())
        return nullptr;
    // the Linux library of the same interface, where a real NVIDIA card has one
    auto library = platform::machine().files().load_library(linux_library);
    return library ? std::move(*library) : nullptr;
}

// The type to cast to comes from the field passed as out, so nothing checks that the named
// function really has that signature. A name the library lacks leaves the field null.
template <class Fn> void resolve(platform::DriverLibrary& library, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(library.symbol(name));
}

// The text up to its NUL; the buffers are one byte longer than the library is told, so one is there.
std::string buffer_text(const char* buffer, std::size_t size) {
    return base::utf8_lossy(std::string_view(buffer, strnlen(buffer, size)));
}

} // namespace

Nvml::~Nvml() {
    // The destructor's body runs before the members are destroyed, so the library is still loaded
    // during this call. The pointer needs no null test because load_nvml refuses a library without
    // it.
    f_.shutdown();
}

std::optional<std::string> Nvml::driver_version() {
    char buffer[nvml::kDriverVersionSize + 1] = {};
    if (f_.driver_version == nullptr || f_.driver_version(buffer, nvml::kDriverVersionSize) != nvml::kSuccess)
        return std::nullopt;
    return buffer_text(buffer, sizeof buffer);
}

std::optional<unsigned int> Nvml::device_count() {
    unsigned int count = 0;
    if (f_.device_count(&count) != nvml::kSuccess)
        return std::nullopt;
    return count;
}

std::vector<GpuInfo> Nvml::read_devices() {
    std::vector<GpuInfo> gpus;
    auto driver = driver_version();
    // A failing count is treated as 0 and gives an empty list, not an error.
    auto count = device_count().value_or(0);
    for (unsigned int index = 0; index < count; ++index) {
        nvml::Device device = nullptr;
        // A card that does not open is skipped, so a position in the result is not the library's
        // index: if card 1 of 0, 1 and 2 fails, the list holds cards 0 and 2.
        if (f_.device_by_index(index, &device) != nvml::kSuccess)
            continue;
        GpuInfo gpu;
        gpu.vendor = "NVIDIA";
        gpu.driver = driver;

        char name[nvml::kDeviceNameSize + 1] = {};
        if (f_.name != nullptr && f_.name(device, name, nvml::kDeviceNameSize) == nvml::kSuccess)
            gpu.name = buffer_text(name, sizeof name);
        else
            gpu.name = "NVIDIA-Grafikkarte";

        nvml::Utilization rates;
        if (f_.utilization != nullptr && f_.utilization(device, &rates) == nvml::kSuccess)
            gpu.usage = rates.gpu;
        // Shared by the single-number readings below. It is copied only after a successful call,
        // so a leftover from one reading never shows up as another.
        unsigned int value = 0;
        if (f_.temperature != nullptr && f_.temperature(device, nvml::kTemperatureGpu, &value) == nvml::kSuccess)
            gpu.temperature = value;
        if (f_.clock != nullptr && f_.clock(device, nvml::kClockGraphics, &value) == nvml::kSuccess)
            gpu.clock_mhz = value;
        nvml::Memory memory;
        if (f_.memory != nullptr && f_.memory(device, &memory) == nvml::kSuccess) {
            gpu.memory_used = memory.used;
            gpu.memory_total = memory.total;
        }
        // The library reports milliwatts; dividing by a double keeps the fraction, so 125500
        // becomes 125.5 W.
        if (f_.power != nullptr && f_.power(device, &value) == nvml::kSuccess)
            gpu.power_watts = value / 1000.0;
        if (f_.fan_speed != nullptr && f_.fan_speed(device, &value) == nvml::kSuccess)
            gpu.fan_percent = value;
        gpus.push_back(std::move(gpu));
    }
    return gpus;
}

std::unique_ptr<Nvml> load_nvml(std::string_view linux_library) {
    auto library = open_library(linux_library);
    if (!library)
        return nullptr;
    nvml::Functions f;
    resolve(*library, "nvmlInit_v2", f.init);
    resolve(*library, "nvmlShutdown", f.shutdown);
    resolve(*library, "nvmlSystemGetDriverVersion", f.driver_version);
    resolve(*library, "nvmlDeviceGetCount_v2", f.device_count);
    resolve(*library, "nvmlDeviceGetHandleByIndex_v2", f.device_by_index);
    resolve(*library, "nvmlDeviceGetName", f.name);
    resolve(*library, "nvmlDeviceGetUtilizationRates", f.utilization);
    resolve(*library, "nvmlDeviceGetTemperature", f.temperature);
    resolve(*library, "nvmlDeviceGetClockInfo", f.clock);
    resolve(*library, "nvmlDeviceGetMemoryInfo", f.memory);
    resolve(*library, "nvmlDeviceGetPowerUsage", f.power);
    resolve(*library, "nvmlDeviceGetFanSpeed", f.fan_speed);
    // a reading the library lacks is null; without these there is nothing to read at all
    if (f.init == nullptr || f.shutdown == nullptr || f.device_count == nullptr || f.device_by_index == nullptr)
        return nullptr;
    // Started last, once shutdown is known to exist, because a successful start must be matched by
    // one. If the start fails, no Nvml is built and shutdown is not called.
    if (f.init() != nvml::kSuccess)
        return nullptr;
    // The looked-up pointers are valid only while the library stays loaded, so its ownership moves
    // into the same object.
    return std::make_unique<Nvml>(std::move(library), f);
}

} // namespace pelvaro::system
