/*
 * Checks what the main window does when the user closes or minimises it. An event goes into
 * on_main_window_event, which answers whether the shell may carry on with its default and, as side
 * effects, hides the window, requests an exit or emits an event. The decision rests on the stored
 * settings and the active session, so the tests write those first and then compare the answer with
 * what the fake shell recorded.
 */
#include "app/windows/main_window_policy.hpp"

#include "tests/app/windows/windows_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::must;
using test::WindowsTest;
using Kind = WindowEvent::Kind;

enum class Active { none, profile, unreadable };

// One row of the decision table: the first two fields are the input, the rest what must be
// observed. Hidden and an empty exit_codes together mean the program lives on in the tray;
// exit_codes {0} means a single exit request with code 0.
struct CloseCase {
    bool close_to_tray;
    Active active;
    WindowEventAnswer answer;
    bool hidden;
    std::vector<int> exit_codes;
    std::vector<std::string> events;
};

TEST_F(WindowsTest, ClosingTheMainWindowHidesEndsOrAsksByCloseToTrayAndTheActiveProfile) {
    const std::vector<CloseCase> cases{
        {true, Active::none, WindowEventAnswer::prevent_close, true, {}, {}},
        {true, Active::profile, WindowEventAnswer::prevent_close, true, {}, {}},
        {true, Active::unreadable, WindowEventAnswer::prevent_close, true, {}, {}},
        {false, Active::none, WindowEventAnswer::proceed, false, {0}, {}},
        {false, Active::profile, WindowEventAnswer::prevent_close, false, {}, {"confirm-quit"}},
        // A session that cannot be read must not keep the user from quitting.
        {false, Active::unreadable, WindowEventAnswer::proceed, false, {0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "closeToTray " << c.close_to_tray << ", active " << int(c.active));
        // A shell and a database of its own per case.
        test::FakeShell rig;
        auto state = std::make_shared<App>(must(store::open_database(":memory:", clock)),
                                           engine::new_engine("vokt-helper.exe", {}), "/daten", "/opt", std::nullopt);
        // The handler receives just the shell handle, so the state has to be registered there for
        // it to reach settings and session.
        rig.handle.manage(state);
        // Visible beforehand, so that a hidden window can only come from the handler.
        rig.windows.windows["main"].visible = true;
        auto settings = store::load_settings(*state->db);
        settings.close_to_tray = c.close_to_tray;
        must(store::store_settings(*state->db, settings));
        if (c.active == Active::profile)
            must(engine::start_session(*state->db, "p-1", "Valorant", "manual"));
        if (c.active == Active::unreadable)
            must(state->db->lock()->exec("DROP TABLE session_items; DROP TABLE sessions;"));

        EXPECT_EQ(on_main_window_event(rig.handle, "main", {Kind::close_requested}), c.answer);
        EXPECT_EQ(!rig.windows.windows["main"].visible, c.hidden);
        EXPECT_EQ(rig.loop.exit_codes, c.exit_codes);
        std::vector<std::string> events;
        for (const auto& e : rig.windows.emitted)
            events.push_back(e.event);
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(WindowsTest, MinimisingHidesTheMainWindowOnlyWithMinimizeToTray) {
    for (bool to_tray : {true, false}) {
        SCOPED_TRACE(to_tray);
        change_settings([&](store::Settings& s) { s.minimize_to_tray = to_tray; });
        // Both flags are set anew in each pass; otherwise the window hidden in the first pass
        // would still be hidden in the second, which expects it visible.
        shell.windows.windows["main"] = {.visible = true, .minimized = true};
        // The answer is the same for both settings: hiding happens beside the shell's own handling
        // and does not replace it.
        EXPECT_EQ(on_main_window_event(shell.handle, "main", {Kind::resized}), WindowEventAnswer::proceed);
        EXPECT_EQ(shell.windows.windows["main"].visible, !to_tray);
    }
    // A resize that is no minimise leaves the window alone.
    shell.windows.windows["main"] = {.visible = true, .minimized = false};
    on_main_window_event(shell.handle, "main", {Kind::resized});
    EXPECT_TRUE(shell.windows.windows["main"].visible);
}

TEST_F(WindowsTest, OtherWindowsAndOtherEventsKeepTheShellsDefault) {
    // With this setting a close hides the main window, so the prompt staying visible shows that
    // the rule is tied to the window's label.
    change_settings([](store::Settings& s) { s.close_to_tray = true; });
    shell.windows.windows["prompt"] = {.visible = true};
    EXPECT_EQ(on_main_window_event(shell.handle, "prompt", {Kind::close_requested}), WindowEventAnswer::proceed);
    EXPECT_EQ(on_main_window_event(shell.handle, "main", {Kind::other}), WindowEventAnswer::proceed);
    EXPECT_TRUE(shell.windows.windows["prompt"].visible);
    EXPECT_TRUE(shell.loop.exit_codes.empty());
    EXPECT_TRUE(shell.windows.emitted.empty());
}

} // namespace
} // namespace pelvaro::app
