/*
 * Answers power plan queries and changes from the simulated machine's SQLite store. Each method
 * first asks the machine for a fault under its own operation name, and returns that error before
 * doing any other work. Reads run their lookup inside guarded and with_db, and a missing row
 * becomes file_not_found. The two writes first look the plan up through friendly_name, then hand
 * the change to the machine and call note_change.
 */
#include "sim/sim_power.hpp"

#include <string>

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"
#include "sim/sim_store.hpp"

namespace pelvaro::platform::sim {

OsResult<Guid> SimPower::active_scheme() {
    if (auto f = m_.take_fault("power.active", "*"))
        return std::unexpected(*f);
    return guarded<Guid>([&]() -> OsResult<Guid> {
        auto text = m_.with_db([&](sqlite3* db) { return store::meta(db, "power.active"); });
        // A missing entry and text that does not parse as a GUID both end as file_not_found.
        auto guid = text ? parse_guid(*text) : std::nullopt;
        if (!guid)
            return os_fail(win32::file_not_found);
        return *guid;
    });
}

OsResult<void> SimPower::set_active_scheme(const Guid& plan) {
    if (auto f = m_.take_fault("power.set_active", format_guid(plan)))
        return std::unexpected(*f);
    // friendly_name makes its own fault check, so a power.name fault stops this call too; whatever
    // error it gives, the caller sees file_not_found.
    if (!friendly_name(plan))
        return os_fail(win32::file_not_found);
    m_.set_active_power_plan(plan);
    m_.note_change();
    return {};
}

OsResult<std::uint32_t> SimPower::read_ac_value(const Guid& plan, const Guid& subgroup, const Guid& setting) {
    if (auto f = m_.take_fault("power.read", format_guid(setting)))
        return std::unexpected(*f);
    return guarded<std::uint32_t>([&]() -> OsResult<std::uint32_t> {
        return m_.with_db([&](sqlite3* db) -> OsResult<std::uint32_t> {
            Stmt s(db, "SELECT ac FROM power_values WHERE plan=?1 AND subgroup=?2 AND setting=?3");
            s.bind(1, format_guid(plan)).bind(2, format_guid(subgroup)).bind(3, format_guid(setting));
            // No row for this plan, subgroup and setting is an error, not a value of zero.
            if (!s.step())
                return os_fail(win32::file_not_found);
            return static_cast<std::uint32_t>(s.integer(0));
        });
    });
}

OsResult<void> SimPower::write_ac_value(const Guid& plan, const Guid& subgroup, const Guid& setting,
                                        std::uint32_t value) {
    if (auto f = m_.take_fault("power.write", format_guid(setting)))
        return std::unexpected(*f);
    // Just the plan has to exist here; subgroup and setting go to the machine without a lookup.
    if (!friendly_name(plan))
        return os_fail(win32::file_not_found);
    m_.set_power_value(plan, subgroup, setting, value);
    m_.note_change();
    return {};
}

OsResult<std::string> SimPower::friendly_name(const Guid& plan) {
    if (auto f = m_.take_fault("power.name", format_guid(plan)))
        return std::unexpected(*f);
    return guarded<std::string>([&]() -> OsResult<std::string> {
        return m_.with_db([&](sqlite3* db) -> OsResult<std::string> {
            Stmt s(db, "SELECT name FROM power_plans WHERE guid=?1");
            s.bind(1, format_guid(plan));
            if (!s.step())
                return os_fail(win32::file_not_found);
            return s.text(0);
        });
    });
}

} // namespace pelvaro::platform::sim
