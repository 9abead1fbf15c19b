/*
 * Exercises how an active profile is ended and how the outcome reaches the user. The tests start a
 * session with chosen item results, run restore_with_report, deactivate_active_profile or
 * tray_restore_thread, then compare the notifications, the events sent to the main window, the log
 * rows and the tray menu. The session tables in the database and the recordings of the fake shell
 * are the shared state, so a session has to be set up or broken before the call under test.
 */
#include "app/windows/deactivation.hpp"

#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "tests/app/windows/windows_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::must;
using test::WindowsTest;

class RestoreReportTest : public WindowsTest {
protected:
    // A tray icon has to exist before a restore, because a test reads the rebuilt menu from it.
    RestoreReportTest() { must(shell.tray.create(TrayIconOptions{.id = "main"})); }

    void notify_restore(bool on) {
        change_settings([&](store::Settings& s) { s.notify_restore = on; });
    }

    std::vector<std::string> log_rows(std::string_view level) {
        std::vector<std::string> out;
        for (const auto& row : must(store::query_log(*app->db, std::string(level), "", 100)))
            out.push_back(row.area + ": " + row.message);
        return out;
    }
};

TEST_F(RestoreReportTest, OpenPointsNotifyEvenWithNotifyRestoreOff) {
    notify_restore(false);
    // Two conflicts and one kept item: the notification counts the 2 open points, while the report
    // lists 3 items.
    activate("Valorant", {"conflict", "conflict", "kept"});

    restore_with_report(shell.handle, *app);

    EXPECT_EQ(notifications(), std::vector<std::string>{"Valorant beendet | 2 Punkt(e) brauchen deine Entscheidung."});
    EXPECT_EQ(events_to("main"), (std::vector<std::string>{"session-changed", "restore-report"}));
    const auto& report = shell.windows.emitted.back();
    EXPECT_EQ(must(base::json::parse(report.payload))["items"].size(), 3u);
    EXPECT_FALSE(must(engine::active_session(*app->db)).has_value());
    EXPECT_EQ(shell.tray.menu.front().text, "Kein Profil aktiv"); // the tray was rebuilt
}

TEST_F(RestoreReportTest, ACleanRestoreNotifiesOnlyWithNotifyRestoreButAlwaysReports) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        // The recordings are emptied in each pass, or the second would also see the events of the
        // first.
        shell.log.clear();
        shell.windows.emitted.clear();
        notify_restore(on);
        activate("Valorant", {"kept"});

        restore_with_report(shell.handle, *app);

        EXPECT_EQ(notifications(),
                  on ? std::vector<std::string>{"Valorant beendet | Der vorherige Zustand ist wiederhergestellt."}
                     : std::vector<std::string>{});
        EXPECT_EQ(events_to("main"), (std::vector<std::string>{"session-changed", "restore-report"}));
    }
}

TEST_F(RestoreReportTest, AFailedRestoreIsLoggedAndNotifiedWhateverTheSettings) {
    notify_restore(false);
    activate("Valorant", {"applied"});
    // The session is found, its items are not.
    must(app->db->lock()->exec("DROP TABLE session_items"));

    restore_with_report(shell.handle, *app);

    auto errors = log_rows("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Profil: Wiederherstellung fehlgeschlagen: ")) << errors[0];
    // The error text after the fixed prefix is cut out and reused, so the notification must carry
    // the same reason as the log without the test fixing its wording.
    const std::string text = errors[0].substr(std::string_view("Profil: Wiederherstellung fehlgeschlagen: ").size());
    EXPECT_EQ(notifications(), std::vector<std::string>{"Wiederherstellung fehlgeschlagen | " + text});
    // The page still learns that the session may have changed; there is no report to show.
    EXPECT_EQ(events_to("main"), std::vector<std::string>{"session-changed"});
}

TEST_F(RestoreReportTest, WithoutAnActiveProfileNothingHappens) {
    notify_restore(true);
    auto deactivated = deactivate_active_profile(shell.handle, *app);
    // Two layers: the outer one says the call succeeded, the empty inner one that there was no
    // profile to end.
    ASSERT_TRUE(deactivated.has_value());
    EXPECT_FALSE(deactivated->has_value());

    restore_with_report(shell.handle, *app);
    tray_restore_thread(shell.handle);

    EXPECT_TRUE(shell.windows.emitted.empty());
    EXPECT_TRUE(notifications().empty());
    EXPECT_FALSE(logged("tray.set_menu main"));
}

TEST_F(RestoreReportTest, AnUnreadableActiveSessionIsTheDeactivationsErrorWithoutEvent) {
    break_sessions();
    auto deactivated = deactivate_active_profile(shell.handle, *app);
    EXPECT_FALSE(deactivated.has_value());
    EXPECT_TRUE(shell.windows.emitted.empty());

    tray_restore_thread(shell.handle);
    // One notification and one log row after both calls: the direct call hands its error to the
    // caller, and the failure is not reported twice.
    EXPECT_EQ(notifications().size(), 1u);
    EXPECT_EQ(log_rows("error").size(), 1u);
}

} // namespace
} // namespace pelvaro::app
