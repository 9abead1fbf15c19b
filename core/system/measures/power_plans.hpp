#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "pelvaro/platform/guid.hpp"

namespace pelvaro::system {

using base::Result;
using platform::format_guid;
using platform::Guid;
using platform::parse_guid;

// The Windows plan "Höchstleistung", the plan of the power-plan measure.
inline constexpr std::string_view kHighPerformancePlan = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";

// AC values only. A failing read is none, not an error.
std::optional<std::uint32_t> read_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting);
// Writing into the active plan activates it again so that Windows applies the value at once.
Result<void> write_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting, std::uint32_t value);
Result<Guid> active_power_plan();
Result<void> set_active_power_plan(const Guid& plan);
std::optional<std::string> power_plan_name(const Guid& plan);

} // namespace pelvaro::system
