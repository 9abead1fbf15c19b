/*
 * Reads and changes settings of Windows power plans through the machine's power interface. Lookups
 * of a value or a name answer none on failure, while writes, activation and the query for the
 * active plan pass the Windows error on.
 */
#include "core/system/measures/power_plans.hpp"

#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {

std::optional<std::uint32_t> read_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting) {
    auto value = platform::machine().power().read_ac_value(plan, subgroup, setting);
    if (!value)
        return std::nullopt;
    return *value;
}

Result<void> write_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting, std::uint32_t value) {
    if (auto written = platform::machine().power().write_ac_value(plan, subgroup, setting, value); !written)
        return base::fail(windows_error(written.error()));
    // The value is already stored at this point, so an error from either call leaves the plan
    // changed. A plan that is not active stays inactive.
    if (TRY(active_power_plan()) == plan)
        TRY(set_active_power_plan(plan));
    return {};
}

Result<Guid> active_power_plan() {
    auto plan = platform::machine().power().active_scheme();
    if (!plan)
        return base::fail(windows_error(plan.error()));
    return *plan;
}

Result<void> set_active_power_plan(const Guid& plan) {
    // The name lookup doubles as the test that the plan still exists, before Windows is asked to
    // switch.
    if (!power_plan_name(plan))
        return base::fail(base::message_error("Dieser Energieplan ist nicht mehr vorhanden."));
    if (auto set = platform::machine().power().set_active_scheme(plan); !set)
        return base::fail(windows_error(set.error()));
    return {};
}

std::optional<std::string> power_plan_name(const Guid& plan) {
    auto name = platform::machine().power().friendly_name(plan);
    if (!name)
        return std::nullopt;
    return *name;
}

} // namespace pelvaro::system
