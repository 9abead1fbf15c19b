/*
 * Reads and writes the mouse parameters as one text in the meta table and logs setting changes as
 * rows in broadcasts. Both mouse calls first ask take_fault, so an injected error returns before
 * the database is touched.
 */
#include "sim/sim_desktop.hpp"

#include <string>

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"
#include "sim/sim_store.hpp"

namespace pelvaro::platform::sim {

OsResult<MouseParameters> SimDesktop::mouse_parameters() {
    if (auto f = m_.take_fault("mouse.get", "*"))
        return std::unexpected(*f);
    return guarded<MouseParameters>([&]() -> OsResult<MouseParameters> {
        auto text = m_.with_db([&](sqlite3* db) { return store::meta(db, "mouse").value_or("6,10,1"); });
        MouseParameters p{};
        if (std::sscanf(text.c_str(), "%d,%d,%d", &p[0], &p[1], &p[2]) != 3)
            return os_fail(win32::invalid_data);
        return p;
    });
}

OsResult<void> SimDesktop::set_mouse_parameters(const MouseParameters& parameters) {
    if (auto f = m_.take_fault("mouse.set", "*"))
        return std::unexpected(*f);
    return guarded<void>([&]() -> OsResult<void> {
        m_.set_mouse(parameters);
        // The change is announced with an empty area, and note_change comes last, so a planned
        // crash finds both the new value and its broadcast stored.
        m_.with_db([&](sqlite3* db) { Stmt(db, "INSERT INTO broadcasts(area) VALUES('')").run(); });
        m_.note_change();
        return {};
    });
}

void SimDesktop::broadcast_setting_change(std::string_view area) {
    try {
        m_.with_db([&](sqlite3* db) { Stmt(db, "INSERT INTO broadcasts(area) VALUES(?1)").bind(1, area).run(); });
    } catch (const SimDbError&) {
    }
}

} // namespace pelvaro::platform::sim
