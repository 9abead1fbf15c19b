/*
 * Checks when the overlay window should exist, and how it is opened, closed and toggled. The
 * decision table calls overlay_wanted directly with settings, processes and game names; the other
 * tests go through the shell handle and read the fake shell's log and windows. One test runs two
 * threads against the benchmark run's lock to show that the process list stays free meanwhile. The
 * toggle tests compare the stored flag, the window and the page event after a call.
 */
#include "app/windows/overlay_window.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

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

// True once the thread sleeps on a lock (a futex call), as /proc shows it.
bool waits_on_lock(pid_t tid) {
    // The file of a blocked thread begins with the number of its system call. For a thread that is
    // running it holds a word instead, so reading a number fails and the answer is false.
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return file >> number && number == SYS_futex;
}

TEST_F(WindowsTest, TheOverlayIsWantedWhenEnabledAndInGameOnlyWhileAProfilesGameRuns) {
    struct Case {
        bool enabled, only_in_game;
        std::vector<std::string> running;
        bool wanted;
        bool benchmark = false;
    };
    const std::vector<std::string> games{"RainbowSix.exe", "valorant.exe"};
    // Names match whole but without regard to letter case: "RAINBOWSIX.EXE" finds
    // "RainbowSix.exe", while "RainbowSix" without its ending finds nothing.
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
        // Each case sets or clears the run, so a measurement cannot carry over from the row
        // before.
        app->bench_run.set(c.benchmark ? BenchRun(RunningBench{.status = {.phase = "waiting"}}) : std::nullopt);
        EXPECT_EQ(overlay_wanted(*app, overlay, processes, games), c.wanted)
            << c.enabled << c.only_in_game << c.benchmark << " " << (c.running.empty() ? "" : c.running[0]);
    }
}

// A start holds the run's lock while it looks at the process list. Deciding the overlay asks
// whether a run is going; holding the list meanwhile, the two would wait for each other for good.
TEST_F(WindowsTest, DecidingTheOverlayLeavesTheProcessListFreeWhileItWaitsForTheRun) {
    auto overlay = store::default_overlay();
    overlay.enabled = true;
    overlay.only_in_game = true;
    std::atomic<pid_t> decider{0};
    std::atomic<bool> list_read{false};
    std::thread deciding;
    std::thread reading;
    // One deadline bounds both waits below, so a deadlock ends in a failed expectation and not in
    // a hanging test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    app->bench_run.with([&](BenchRun&) {
        deciding = std::thread([&] {
            decider = static_cast<pid_t>(::gettid());
            redecide_overlay_window(shell.handle, *app, overlay);
        });
        // The id is 0 until the thread has stored it. Reading the list before that thread sleeps
        // on the lock could succeed merely because the decision had not got that far.
        while ((decider == 0 || !waits_on_lock(decider)) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        reading = std::thread([&] {
            (void)app->latest_processes.get();
            list_read = true;
        });
        // This wait stays inside the callback because a list read after the run's lock is released
        // would show nothing about the two locks together.
        while (!list_read && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(list_read.load()) << "the process list stayed locked while the run's lock was awaited";
    // Joining has to come after the run's lock is released, since the deciding thread needs that
    // lock to finish.
    deciding.join();
    reading.join();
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
    // Starting switched off and in game only, the first toggle brings up the window because the
    // process set above matches a stored game.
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
    // Without its table the settings can be neither read nor written, so the toggle has to fail
    // before it touches window or pages.
    must(app->db->lock()->exec("DROP TABLE settings"));
    EXPECT_FALSE(toggle_overlay(shell.handle).has_value());
    EXPECT_FALSE(shell.windows.exists("overlay"));
    EXPECT_TRUE(shell.windows.emitted.empty());
}

} // namespace
} // namespace pelvaro::app
