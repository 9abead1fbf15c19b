/*
 * Checks the tray icon's menu and tooltip and what its clicks and menu entries do. Active sessions
 * in the database decide the texts, whether "restore" is enabled and whether "quit" ends the
 * program or asks first. The tests change the sessions, call the tray functions and then read the
 * fake shell's menu, windows, log and exit codes.
 */
#include "app/windows/tray_menu.hpp"

#include <fmt/format.h>

#include "tests/app/windows/windows_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::must;
using test::WindowsTest;

// One line per entry: "id|text|on" or "id|text|off", a separator as "---".
std::vector<std::string> lines(const std::vector<TrayMenuItem>& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu)
        out.push_back(item.separator ? std::string("---")
                                     : fmt::format("{}|{}|{}", item.id, item.text, item.enabled ? "on" : "off"));
    return out;
}

class TrayTest : public WindowsTest {
protected:
    // The icon has to exist before a refresh: without one, refresh_tray leaves the shell
    // untouched, as a test below shows.
    TrayTest() { must(shell.tray.create(TrayIconOptions{.id = "main"})); }
};

TEST_F(TrayTest, TheMenuAndTooltipFollowTheActiveProfile) {
    refresh_tray(shell.handle);
    EXPECT_EQ(lines(shell.tray.menu), (std::vector<std::string>{
                                          "info|Kein Profil aktiv|off",
                                          "---",
                                          "show|Pelvaro öffnen|on",
                                          "overlay|Overlay ein/aus|on",
                                          "restore|Profil deaktivieren|off",
                                          "---",
                                          "quit|Beenden|on",
                                      }));
    EXPECT_TRUE(logged("tray.set_tooltip main Pelvaro"));

    // Only the session in the database changes here; the menu picks it up at the next refresh,
    // which also turns "restore" on.
    activate("Valorant");
    refresh_tray(shell.handle);
    EXPECT_EQ(lines(shell.tray.menu), (std::vector<std::string>{
                                          "info|Aktiv: Valorant|off",
                                          "---",
                                          "show|Pelvaro öffnen|on",
                                          "overlay|Overlay ein/aus|on",
                                          "restore|Profil deaktivieren|on",
                                          "---",
                                          "quit|Beenden|on",
                                      }));
    EXPECT_TRUE(logged("tray.set_tooltip main Pelvaro – Valorant"));
}

TEST_F(TrayTest, AnUnreadableSessionShowsNoProfileAndAMissingIconGetsNothing) {
    break_sessions();
    refresh_tray(shell.handle);
    EXPECT_EQ(lines(shell.tray.menu).front(), "info|Kein Profil aktiv|off");

    // A second shell shares the same app but has no icon created, so an empty log means that the
    // refresh made no call at all.
    test::FakeShell no_icon;
    no_icon.handle.manage(app);
    refresh_tray(no_icon.handle);
    EXPECT_TRUE(no_icon.log.empty());
}

TEST_F(TrayTest, QuitWithAnActiveProfileShowsTheMainWindowAndAsksInsteadOfEnding) {
    activate("Valorant");
    on_tray_menu_event(shell.handle, "quit");
    // No exit code may be recorded, since the decision is left to the page that receives
    // "confirm-quit".
    EXPECT_TRUE(shell.loop.exit_codes.empty());
    EXPECT_TRUE(shell.windows.windows["main"].visible);
    EXPECT_TRUE(shell.windows.windows["main"].focused);
    EXPECT_EQ(events_to("main"), std::vector<std::string>{"confirm-quit"});
}

TEST_F(TrayTest, QuitWithoutAProfileOrWithAnUnreadableSessionEnds) {
    on_tray_menu_event(shell.handle, "quit");
    // A session that cannot be read counts as no active profile. Quitting then still works, and
    // the two calls leave one exit code 0 each.
    break_sessions();
    on_tray_menu_event(shell.handle, "quit");
    EXPECT_EQ(shell.loop.exit_codes, (std::vector<int>{0, 0}));
    EXPECT_TRUE(shell.windows.emitted.empty());
}

TEST_F(TrayTest, ShowAndALeftClickReleasedOpenTheMainWindowOtherInputDoesNothing) {
    using K = TrayIconEvent::Kind;
    const std::vector<std::pair<TrayIconEvent, bool>> cases{
        {{K::click, MouseButton::left, ButtonState::up}, true},
        {{K::click, MouseButton::left, ButtonState::down}, false},
        {{K::click, MouseButton::right, ButtonState::up}, false},
        {{K::double_click, MouseButton::left, ButtonState::up}, false},
        {{K::enter, MouseButton::left, ButtonState::up}, false},
    };
    for (const auto& [event, shows] : cases) {
        // A fresh window for each case, so that one shown by the first event is not taken for the
        // effect of a later one.
        shell.windows.windows["main"] = {};
        on_tray_icon_event(shell.handle, event);
        EXPECT_EQ(shell.windows.windows["main"].visible, shows) << int(event.kind) << " " << int(event.button);
    }

    // A minimized window has to be restored as well as shown, or it would stay out of sight.
    shell.windows.windows["main"] = {.minimized = true};
    on_tray_menu_event(shell.handle, "show");
    EXPECT_TRUE(shell.windows.windows["main"].visible);
    EXPECT_FALSE(shell.windows.windows["main"].minimized);

    // The log is emptied first because the "show" above has filled it. The disabled "info" entry
    // and an unknown id must then add nothing.
    shell.log.clear();
    on_tray_menu_event(shell.handle, "info");
    on_tray_menu_event(shell.handle, "unknown");
    EXPECT_TRUE(shell.log.empty());
}

} // namespace
} // namespace pelvaro::app
