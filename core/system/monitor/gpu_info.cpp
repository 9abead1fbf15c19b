/*
 * Turns one adapter's record into a JSON object whose keys are the member names in camelCase, so
 * clock_mhz goes out as clockMhz; renaming a key changes what readers of the JSON must look up.
 */
#include "core/system/monitor/gpu_info.hpp"

namespace pelvaro::system {

base::json::Value write_json(const GpuInfo& gpu) {
    return base::json::write_record([&](auto& field) {
        field("name", gpu.name);
        field("vendor", gpu.vendor);
        field("driver", gpu.driver);
        field("usage", gpu.usage);
        field("temperature", gpu.temperature);
        field("clockMhz", gpu.clock_mhz);
        field("memoryUsed", gpu.memory_used);
        field("memoryTotal", gpu.memory_total);
        field("powerWatts", gpu.power_watts);
        field("fanPercent", gpu.fan_percent);
        field("reason", gpu.reason);
    });
}

} // namespace pelvaro::system
