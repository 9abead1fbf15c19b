#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engine/session_store.hpp"
#include "core/store/settings.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"

namespace pelvaro::test {

// The fake shell over an App on an in-memory database, with what the window and tray logic reads:
// sessions, settings, and what reached the windows, the tray and the notifications.
class WindowsTest : public IpcTest {
protected:
    // An active session of this profile name, with items in the given statuses.
    std::string activate(std::string_view profile_name, const std::vector<std::string>& statuses = {}) {
        auto id = must(engine::start_session(*app->db, "p-1", profile_name, "manual"));
        for (const auto& status : statuses)
            must(engine::add_session_item(*app->db, id, "measure", "game_mode", "Spielmodus", Value(true), Value(false),
                                          status, ""));
        return id;
    }

    void change_settings(const std::function<void(store::Settings&)>& change) {
        auto settings = store::load_settings(*app->db);
        change(settings);
        must(store::store_settings(*app->db, settings));
    }

    // Every read of the active session fails from here on.
    void break_sessions() { must(app->db->lock()->exec("DROP TABLE session_items; DROP TABLE sessions;")); }

    // The events that reached this window, in order.
    std::vector<std::string> events_to(std::string_view label) const {
        std::vector<std::string> out;
        for (const auto& e : shell.windows.emitted)
            if (e.label == label)
                out.push_back(e.event);
        return out;
    }

    std::vector<std::string> notifications() const {
        std::vector<std::string> out;
        for (const auto& line : shell.log)
            if (line.starts_with("notify "))
                out.push_back(line.substr(7));
        return out;
    }

    bool logged(std::string_view line) const { return std::ranges::find(shell.log, line) != shell.log.end(); }
};

} // namespace pelvaro::test
