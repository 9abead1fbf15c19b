#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/system/measures/measure_catalogue.hpp"
#include "core/system/measures/measure_value.hpp"
#include "core/system/measures/service_control.hpp"

namespace pelvaro::system {

// A reading with a reason means "not available on this PC"; its value is null.
struct MeasureReading {
    MeasureValue value;
    std::optional<std::string> unavailable;
};

MeasureReading measure_unavailable(std::string reason);

// The hint matters for power settings only: a hint naming a plan reads that plan.
Result<MeasureReading> read_measure(std::string_view id, const MeasureValue& hint = nullptr);
Result<void> validate_measure_value(std::string_view id, const MeasureValue& value);
// A service measure waits for the service with status queries `service_poll` apart.
Result<void> apply_measure(std::string_view id, const MeasureValue& value,
                           std::chrono::milliseconds service_poll = kServicePollInterval);
Result<MeasureValue> measure_target(std::string_view id, const MeasureValue& current);
bool is_measure_optimized(std::string_view id, const MeasureValue& value);
std::string describe_measure_value(std::string_view id, const MeasureValue& value);
bool measure_needs_admin(std::string_view id);

// One measure as the measure list shows it.
struct MeasureStatus {
    const MeasureDef* def = nullptr;
    std::string category; // shown category (gpu.hags follows the graphics vendor)
    std::string current;
    bool optimized = false;
    std::optional<std::string> unavailable;
    bool changed = false;
    std::optional<std::pair<std::int64_t, std::string>> open; // item id and message
    bool by_profile = false;
    std::vector<std::string> profiles;
};

base::json::Value write_json(const MeasureStatus& status);

} // namespace pelvaro::system
