#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/monitor/gpu_info.hpp"
#include "pelvaro/platform/files.hpp"

namespace pelvaro::system {

// The NVIDIA Management Library's calling interface, as far as the monitor uses it.
namespace nvml {

using Return = int; // 0: success
struct DeviceRecord;
using Device = DeviceRecord*;

struct Utilization {
    unsigned int gpu = 0;
    unsigned int memory = 0;
};

struct Memory {
    unsigned long long total = 0;
    unsigned long long free = 0;
    unsigned long long used = 0;
};

inline constexpr Return kSuccess = 0;
inline constexpr int kTemperatureGpu = 0; // sensor: the GPU die
inline constexpr int kClockGraphics = 0;  // clock domain: graphics
inline constexpr unsigned int kDriverVersionSize = 80;
inline constexpr unsigned int kDeviceNameSize = 96;

struct Functions {
    Return (*init)() = nullptr;
    Return (*shutdown)() = nullptr;
    Return (*driver_version)(char* version, unsigned int length) = nullptr;
    Return (*device_count)(unsigned int* count) = nullptr;
    Return (*device_by_index)(unsigned int index, Device* device) = nullptr;
    Return (*name)(Device device, char* name, unsigned int length) = nullptr;
    Return (*utilization)(Device device, Utilization* rates) = nullptr;
    Return (*temperature)(Device device, int sensor, unsigned int* celsius) = nullptr;
    Return (*clock)(Device device, int type, unsigned int* mhz) = nullptr;
    Return (*memory)(Device device, Memory* memory) = nullptr;
    Return (*power)(Device device, unsigned int* milliwatts) = nullptr;
    Return (*fan_speed)(Device device, unsigned int* percent) = nullptr;
};

} // namespace nvml

// The Linux library of the same interface, found by the loader's own search.
inline constexpr std::string_view kLinuxNvmlLibrary = "libnvidia-ml.so.1";

// A loaded and started NVIDIA Management Library; shut down and unloaded when dropped.
class Nvml {
public:
    Nvml(std::unique_ptr<platform::DriverLibrary> library, const nvml::Functions& functions)
        : library_(std::move(library)), f_(functions) {}
    Nvml(const Nvml&) = delete;
    Nvml& operator=(const Nvml&) = delete;
    ~Nvml();

    // None when the library does not answer.
    std::optional<std::string> driver_version();
    std::optional<unsigned int> device_count();
    // One GpuInfo per device that opens; every reading that fails is null alone.
    std::vector<GpuInfo> read_devices();

private:
    std::unique_ptr<platform::DriverLibrary> library_;
    nvml::Functions f_;
};

// "nvml.dll" from the machine's system folder, else `linux_library` (none when empty). None when no
// library loads, one lacks a function the monitor cannot do without, or the library does not start.
std::unique_ptr<Nvml> load_nvml(std::string_view linux_library = kLinuxNvmlLibrary);

} // namespace pelvaro::system
