/*
 * Holds one graphics adapter's data as a plain record that can be compared and written as JSON.
 * Readings are optional, so an unavailable one stays distinct from a real 0.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/json.hpp"

namespace pelvaro::system {

// One graphics adapter, with live values where a driver library gives them.
struct GpuInfo {
    std::string name;
    std::string vendor;
    std::optional<std::string> driver;
    std::optional<std::uint32_t> usage;
    std::optional<std::uint32_t> temperature;
    std::optional<std::uint32_t> clock_mhz;
    std::optional<std::uint64_t> memory_used;
    std::optional<std::uint64_t> memory_total;
    std::optional<double> power_watts;
    std::optional<std::uint32_t> fan_percent;
    std::optional<std::string> reason;

    // Live values are compared too, so two samples of one adapter differ once a reading changes.
    bool operator==(const GpuInfo&) const = default;
};

base::json::Value write_json(const GpuInfo& gpu);

} // namespace pelvaro::system
