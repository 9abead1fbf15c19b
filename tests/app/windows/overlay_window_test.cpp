#include "app/windows/overlay_window.hpp"

#include "core/base/text.hpp"
#include "core/engine/game_decision.hpp"
#include "core/engine/profile_store.hpp"
#include "tests/app/windows/windows_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::must;
using test::WindowsTest;

system::ProcessEntry process(std::string name) {
    return system::ProcessEntry{.pid = 100, .name = std::move(name)};
}

TEST_F(WindowsTest, TheOverlayIsWantedWhenEnabledAndInGameOnlyWhileAProfilesGameRuns) {
    struct Case {
        bool enabled, only_in_game;
        std::vector<std::string> running;
        bool wanted;
        bool benchmark = false;
    };
    const std::vector<std::string> games{"RainbowSix.exe", "valorant.exe"};
    const std::vector<Case> cases{
        {false, false, {"RainbowSix.exe"}, false},
        {false, true, {"RainbowSix.exe"}, false},
        {true, false, {}, true},
        {true, true, {}, false},
        {true, true, {"explorer.exe", "steam.exe"}, false},
        {true, true, {"RAINBOWSIX.EXE"}, true},
        {true, true, {"Valorant.exe"}, true},
        {true, true, {"RainbowSix"}, false},
        // a measurement wants it in game only as well, of any program; switched off it stays off
        {true, true, {"explorer.exe"}, true, true},
        {true, true, {}, true, true},
        {false, true, {"RainbowSix.exe"}, false, true},
    };
    for (const auto& c : cases) {
        auto overlay = store::default_overlay();
        overlay.enabled = c.enabled;
        overlay.only_in_game = c.only_in_game;
        std::vector<system::ProcessEntry> processes;
        for (const auto& name : c.running)
            processes.push_back(process(name));
        app->bench_run.set(c.benchmark ? BenchRun(RunningBench{.status = {.phase = "waiting"}}) : std::nullopt);
        EXPECT_EQ(overlay_wanted(*app, overlay, processes, games), c.wanted)
            << c.enabled << c.only_in_game << c.benchmark << " " << (c.running.empty() ? "" : c.running[0]);
    }
}

TEST_F(WindowsTest, TheOverlayWindowIsBuiltClickThroughAndDestroyedNotHidden) {
    shell.log.clear();
    show_overlay_window(shell.handle, true);
    show_overlay_window(shell.handle, true); // exists already: nothing posted
    EXPECT_EQ(shell.log, (test::CallLog{"loop.post", "windows.create overlay"}));

    ASSERT_EQ(shell.windows.windows_built.size(), 1u);
    const auto& options = shell.windows.windows_built[0];
    EXPECT_EQ(options.page, "index.html#overlay");
    EXPECT_EQ(options.title, "Pelvaro Overlay");
    EXPECT_EQ(std::pair(options.width, options.height), std::pair(200.0, 80.0));
    EXPECT_FALSE(options.visible);
    EXPECT_FALSE(options.resizable);
    EXPECT_FALSE(options.decorations);
    EXPECT_TRUE(options.always_on_top);
    EXPECT_FALSE(options.focusable);
    EXPECT_FALSE(options.focused);
    EXPECT_TRUE(options.skip_taskbar);
    EXPECT_TRUE(options.transparent);
    EXPECT_FALSE(options.shadow);
    EXPECT_TRUE(options.click_through);

    shell.log.clear();
    show_overlay_window(shell.handle, false);
    show_overlay_window(shell.handle, false);
    EXPECT_EQ(shell.log, (test::CallLog{"loop.post", "windows.destroy overlay"}));

    // The main thread looks again: a post that arrives late does no harm.
    shell.log.clear();
    create_or_close_overlay_window(shell.handle, false);
    EXPECT_TRUE(shell.log.empty());
}

TEST_F(WindowsTest, TogglingFlipsTheStoredFlagMakesTheWindowFollowAndTellsThePages) {
    must(engine::seed_default_profiles(*app->db));
    const auto games = engine::list_profile_games(*app->db);
    ASSERT_FALSE(games.empty());
    // A stored game running, written in other letter case.
    app->latest_processes.set({process(base::ascii_lower(games.front().exe))});
    change_settings([](store::Settings& s) {
        s.overlay.enabled = false;
        s.overlay.only_in_game = true;
    });

    ASSERT_OK(toggle_overlay(shell.handle));
    EXPECT_TRUE(store::load_settings(*app->db).overlay.enabled);
    EXPECT_TRUE(shell.windows.exists("overlay"));
    ASSERT_EQ(events_to("main"), std::vector<std::string>{"settings-changed"});
    EXPECT_EQ(shell.windows.emitted.back().payload,
              base::json::write_compact(store::write_json(store::load_settings(*app->db))));

    overlay_toggle_thread(shell.handle);
    EXPECT_FALSE(store::load_settings(*app->db).overlay.enabled);
    EXPECT_FALSE(shell.windows.exists("overlay"));
}

TEST_F(WindowsTest, ToggleWithAFailingStoreChangesNothingAndSendsNothing) {
    must(app->db->lock()->exec("DROP TABLE settings"));
    EXPECT_FALSE(toggle_overlay(shell.handle).has_value());
    EXPECT_FALSE(shell.windows.exists("overlay"));
    EXPECT_TRUE(shell.windows.emitted.empty());
}

} // namespace
} // namespace pelvaro::app
