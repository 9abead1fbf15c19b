/*
 * Drives the global hotkeys against a fake shell, from registering the stored key map to what each
 * action leaves behind. Tests enter through apply_hotkeys and a key press, through the commands
 * for pausing and for listing errors, or directly through run_hotkey_action. They read the outcome
 * from the shell's call log, the stored settings, the log rows and the notifications. A benchmark
 * run is shared through app->bench_run and finishes on a thread of its own, so a test has to wait
 * for that thread before it reads the stored result.
 */
#include "app/hotkeys/hotkey_actions.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/windows/overlay_window.hpp"
#include "core/bench/benchmark_store.hpp"
#include "core/engine/profile_store.hpp"
#include "core/store/log.hpp"
#include "core/system/monitor/shm_parsers.hpp"
#include "tests/app/windows/windows_fixture.hpp"
#include "tests/support/fake_rtss.hpp"
#include "tests/support/log_rows.hpp"

namespace pelvaro::app {
namespace {

using base::json::Value;
using test::must;

// Key presses run their action at once, on the test's thread.
const ThreadStarter kInline = [](std::function<void()> body) { body(); };

// Adds to the window fixture readers for what an action leaves behind, and setters for what it
// looks at: the process list, a profile with a game and a run in progress.
class Hotkeys : public test::WindowsTest {
protected:
    // Keeps the calls in order and drops other shell activity, so a test can compare the whole
    // sequence from unregistering to the closing event.
    std::vector<std::string> hotkey_calls() const {
        std::vector<std::string> out;
        for (const auto& line : shell.log)
            if (line.starts_with("hotkeys.") || line.ends_with("hotkeys-applied"))
                out.push_back(line);
        return out;
    }
    // Joins level and message, as in "warn Es läuft bereits eine Messung.", so that one comparison
    // covers both.
    std::vector<std::string> log_rows(std::string_view area) {
        std::vector<std::string> out;
        for (const auto& entry : test::log_rows(*app->db, area))
            out.push_back(entry.level + " " + entry.message);
        return out;
    }
    // Loads from the database on each call, so a test sees what was really stored.
    store::Overlay overlay() { return store::load_settings(*app->db).overlay; }
    // Replaces the whole process list. The entries share one pid, so tests can tell processes
    // apart by name only.
    void running(std::vector<std::string> names) {
        std::vector<system::ProcessEntry> processes;
        for (auto& name : names)
            processes.push_back({.pid = 100, .name = std::move(name)});
        app->latest_processes.set(std::move(processes));
    }
    // The game is stored as "Absturz.exe"; some tests run it as "absturz.EXE" to show that the
    // match ignores case.
    void store_game_profile() {
        auto profile = engine::new_default_profile("Shooter", "", "bolt", "#8B5CF6", "custom");
        profile.games = {{"Absturz", "Absturz.exe"}};
        must(engine::store_profile(*app->db, profile, false));
    }
    // A run of this source in App, as the runner keeps it while it records.
    RunningBench measuring(std::string source) {
        // The copy set in app and the one returned share their stop and discard flags through
        // pointers, so a test sees on its own copy what an action has set.
        RunningBench run{.status = {.phase = "recording", .game = "Absturz", .source = std::move(source), .total = 60}};
        app->bench_run.set(run);
        return run;
    }
    // The run a key press started, once its thread has stored it; the fake clock lets it run through.
    bench::Benchmark finished_run() {
        // The wait has to come first: until the thread is done, the run may still be in app and
        // its result not yet stored. The front entry is taken as the latest run, which matters
        // where one test finishes two. If nothing was stored, the failure is recorded and an empty
        // Benchmark returned, because front() on an empty list is undefined.
        EXPECT_TRUE(app->bench_threads.wait_idle(std::chrono::seconds(30)));
        EXPECT_FALSE(app->bench_run.get().has_value());
        auto stored = must(bench::load_benchmarks(*app->db));
        EXPECT_FALSE(stored.empty());
        return stored.empty() ? bench::Benchmark{} : stored.front();
    }
};

TEST_F(Hotkeys, RegistersTheMapInOrderAndRecordsWhatIsTaken) {
    change_settings([](store::Settings& s) {
        // "benchmark" has no keys and so gets no register call; the other four are registered in
        // the order of the map.
        s.hotkeys = {{"analysis", "Ctrl+Alt+KeyA"},
                     {"benchmark", ""},
                     {"overlay", "Ctrl+Alt+KeyH"},
                     {"profileOff", "Ctrl+Alt+KeyO"},
                     {"window", "Ctrl+Alt+KeyP"}};
    });
    // A refused key doesn't end the registration: the keys after it are still registered, and the
    // refusal shows up both in the log and in hotkey_errors under the action's name.
    shell.hotkeys.refused = {"Ctrl+Alt+KeyH"};
    shell.hotkeys.fail_unregister = true; // ignored
    apply_hotkeys(shell.handle, kInline);

    EXPECT_EQ(hotkey_calls(),
              (std::vector<std::string>{"hotkeys.unregister_all", "hotkeys.register Ctrl+Alt+KeyA",
                                        "hotkeys.register Ctrl+Alt+KeyH", "hotkeys.register Ctrl+Alt+KeyO",
                                        "hotkeys.register Ctrl+Alt+KeyP", "windows.emit main hotkeys-applied"}));
    EXPECT_EQ(log_rows("Tastenkürzel"),
              (std::vector<std::string>{"warn Ctrl+Alt+KeyH ist schon von einem anderen Programm belegt."}));
    EXPECT_EQ(call("hotkey_errors").text(), R"({"overlay":"Von einem anderen Programm oder Windows belegt"})");

    // the next registration replaces the map as a whole
    shell.hotkeys.refused = {"Ctrl+Alt+KeyA", "Ctrl+Alt+KeyP"};
    apply_hotkeys(shell.handle, kInline);
    EXPECT_EQ(call("hotkey_errors").text(), R"({"analysis":"Von einem anderen Programm oder Windows belegt",)"
                                            R"("window":"Von einem anderen Programm oder Windows belegt"})");
    shell.hotkeys.refused.clear();
    // With nothing refused the answer is an empty object, so an error doesn't outlive the
    // registration it came from.
    apply_hotkeys(shell.handle, kInline);
    EXPECT_EQ(call("hotkey_errors").text(), "{}");
}

TEST_F(Hotkeys, OnlyAPressStartsTheAction) {
    std::vector<std::string> started;
    // Counts how often a thread is asked for, then runs the body in place, so the window can be
    // checked right after the press.
    ThreadStarter recording = [&](std::function<void()> body) {
        started.push_back("thread");
        body();
    };
    apply_hotkeys(shell.handle, recording); // the defaults: window on Ctrl+Alt+KeyP
    auto handler = shell.hotkeys.registered.at("Ctrl+Alt+KeyP");
    // The release comes first: a handler that ignored the state would start an action here
    // already.
    handler(HotkeyState::released);
    EXPECT_TRUE(started.empty());
    handler(HotkeyState::pressed);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_TRUE(shell.windows.windows["main"].visible);
}

TEST_F(Hotkeys, PausingUnregistersAndResumingRegistersAgain) {
    apply_hotkeys(shell.handle, kInline);
    ASSERT_EQ(call("pause_hotkeys", Value{{"pause", true}}).text(), "null");
    // Once paused, the fake shell has no handler left to press for these keys, so the main window
    // stays hidden.
    EXPECT_FALSE(shell.hotkeys.press("Ctrl+Alt+KeyP"));
    EXPECT_FALSE(shell.windows.windows["main"].visible);

    // Cleared so that only the calls made by resuming are compared. Resuming goes through the full
    // registration again, unregister_all included, and the default map yields three keys.
    shell.log.clear();
    ASSERT_EQ(call("pause_hotkeys", Value{{"pause", false}}).text(), "null");
    EXPECT_EQ(hotkey_calls(),
              (std::vector<std::string>{"hotkeys.unregister_all", "hotkeys.register Ctrl+Alt+KeyB",
                                        "hotkeys.register Ctrl+Alt+KeyH", "hotkeys.register Ctrl+Alt+KeyP",
                                        "windows.emit main hotkeys-applied"}));
}

TEST_F(Hotkeys, WindowHidesAShownMainWindowAndShowsOtherwise) {
    struct Case {
        bool exists, visible, minimized;
        bool shown_after;
    };
    // Only a window that is visible and not minimized counts as shown and gets hidden. A minimized
    // one still has visible set, so {true, true, true} must be restored, not hidden.
    for (auto c : {Case{true, true, false, false}, Case{true, true, true, true}, Case{true, false, false, true},
                   Case{false, false, false, false}}) {
        shell.windows.windows.clear();
        if (c.exists)
            shell.windows.windows["main"] = {.visible = c.visible, .minimized = c.minimized};
        run_hotkey_action(shell.handle, *app, "window");
        auto label = testing::Message() << c.exists << c.visible << c.minimized;
        if (c.exists) {
            EXPECT_EQ(shell.windows.windows["main"].visible, c.shown_after) << label;
            EXPECT_EQ(shell.windows.windows["main"].minimized, false) << label;
        } else {
            EXPECT_TRUE(logged("windows.show main")) << label;
        }
    }
    EXPECT_TRUE(notifications().empty());
}

TEST_F(Hotkeys, OverlayPositionWalksTheCycleClockwise) {
    change_settings([](store::Settings& s) { s.overlay.anchor = "tl"; });
    std::vector<std::string> anchors;
    // There are six anchors, so the sixth step has to arrive back at "tl", where the walk began.
    for (int i = 0; i < 6; ++i) {
        run_hotkey_action(shell.handle, *app, "overlayPosition");
        anchors.push_back(overlay().anchor);
    }
    EXPECT_EQ(anchors, (std::vector<std::string>{"tc", "tr", "br", "bc", "bl", "tl"}));
    EXPECT_EQ(std::ranges::count(events_to("main"), "settings-changed"), 6);

    // An unknown anchor, even one that differs only in case, is treated like "tl", so the next one
    // is "tc".
    for (auto unknown : {"", "mitte", "TL"})
        EXPECT_EQ(next_overlay_anchor(unknown), "tc") << unknown;
}

TEST_F(Hotkeys, OverlayFlipsTheSettingAndTheWindowFollows) {
    change_settings([](store::Settings& s) {
        s.overlay.enabled = false;
        // With only_in_game off the overlay window opens although no game is running here.
        s.overlay.only_in_game = false;
    });
    run_hotkey_action(shell.handle, *app, "overlay");
    EXPECT_TRUE(overlay().enabled);
    EXPECT_TRUE(shell.windows.exists("overlay"));
    run_hotkey_action(shell.handle, *app, "overlay");
    EXPECT_FALSE(overlay().enabled);
    EXPECT_EQ(std::ranges::count(events_to("main"), "settings-changed"), 2);
}

// Presses and the tray's toggle close together: each load-change-store sees the one before it.
TEST_F(Hotkeys, TogglesAtTheSameMomentLoseNoChange) {
    change_settings([](store::Settings& s) {
        s.overlay.enabled = false;
        s.overlay.anchor = "tl";
    });
    // The remainder of i / 3 splits the 24 threads into three groups of eight: tray toggles,
    // overlay presses and position steps. All of them change the same settings record. One lost
    // flip would leave an odd number and the overlay enabled; one lost step would leave the anchor
    // at "tc" instead of "tr".
    std::vector<std::thread> threads;
    for (int i = 0; i < 24; ++i)
        threads.emplace_back([&, i] {
            if (i % 3 == 0)
                (void)toggle_overlay(shell.handle);
            else if (i % 3 == 1)
                run_hotkey_action(shell.handle, *app, "overlay");
            else
                run_hotkey_action(shell.handle, *app, "overlayPosition");
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlay().enabled);   // 16 flips
    EXPECT_EQ(overlay().anchor, "tr"); // 8 steps, one round and two
}

TEST_F(Hotkeys, FailedActionsAreLoggedAndNotified) {
    store_game_profile();
    change_settings([](store::Settings& s) { s.notify_errors = false; }); // notified all the same

    run_hotkey_action(shell.handle, *app, "benchmark");
    running({"absturz.EXE"});
    // Set only after the first press, because a run in progress is looked at before the running
    // game; set earlier, it would hide the error about the missing game.
    auto capture = measuring("presentmon");
    run_hotkey_action(shell.handle, *app, "benchmark");
    run_hotkey_action(shell.handle, *app, "analysis");
    run_hotkey_action(shell.handle, *app, "profileOff");
    // An unknown action does nothing visible: these five calls give four notifications.
    run_hotkey_action(shell.handle, *app, "unbekannt");

    EXPECT_EQ(notifications(), (std::vector<std::string>{
                                   "Pelvaro | Es läuft kein Spiel aus deinen Profilen.",
                                   "Pelvaro | Eine PresentMon-Messung endet erst nach der eingestellten Dauer.",
                                   "Pelvaro | Es läuft bereits eine Messung.",
                                   "Pelvaro | Es war kein Profil aktiv.",
                               }));
    // One row fewer than notifications: that no profile was active is told to the user but not
    // logged here.
    EXPECT_EQ(log_rows("Tastenkürzel"), (std::vector<std::string>{
                                            "warn Es läuft kein Spiel aus deinen Profilen.",
                                            "warn Eine PresentMon-Messung endet erst nach der eingestellten Dauer.",
                                            "warn Es läuft bereits eine Messung.",
                                        }));
    EXPECT_FALSE(*capture.stop) << "a timed capture is never cut short";
    EXPECT_FALSE(*capture.discard);
}

TEST_F(Hotkeys, TheBenchmarkKeysDuringARunStopAndSaveIt) {
    // Unlike a "presentmon" run, these two may end early. The press sets stop and leaves discard
    // alone, so what was measured so far is kept.
    for (const char* source : {"rtss", "analysis"}) {
        shell.log.clear();
        auto run = measuring(source);
        run_hotkey_action(shell.handle, *app, "benchmark");
        EXPECT_TRUE(*run.stop) << source;
        EXPECT_FALSE(*run.discard) << source;
        // The runner ends the run; until then it stays as it was.
        EXPECT_EQ(app->bench_run.get()->status, run.status) << source;
        EXPECT_TRUE(notifications().empty()) << source;
    }
    EXPECT_TRUE(log_rows("Tastenkürzel").empty());
}

TEST_F(Hotkeys, WithRtssTheBenchmarkKeysMeasureItsFrames) {
    store_game_profile();
    running({"Absturz.exe"});
    // The fake provides RTSS's shared memory under the name the simulated system looks up. With it
    // present, the same press that would otherwise start an analysis measures with source "rtss".
    test::FakeRtss rtss(sim->shared_memory().posix_name(system::kRtssMemoryName), 100);
    run_hotkey_action(shell.handle, *app, "benchmark");
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{"Messung läuft | Dieselbe Tastenkombination beendet und speichert sie."}));
    // On the fake clock the run is over at once, without frames; how it began is what counts here.
    EXPECT_TRUE(app->bench_threads.wait_idle(std::chrono::seconds(30)));
    const auto rows = test::log_messages(*app->db, "Benchmark");
    ASSERT_FALSE(rows.empty());
    // This test sets no duration, so the 60 seconds are the default from the settings.
    EXPECT_EQ(rows.front(), "Messung von Absturz gestartet (60 s, Quelle rtss).");
    EXPECT_TRUE(log_rows("Tastenkürzel").empty());
}

TEST_F(Hotkeys, WithoutRtssTheBenchmarkKeysAnalyseTheRunningProfileGame) {
    store_game_profile();
    // 45 differs from the default of 60, so the start message and the stored duration show that
    // the setting is used.
    change_settings([](store::Settings& s) { s.benchmark_seconds = 45; });
    running({"absturz.EXE"});
    run_hotkey_action(shell.handle, *app, "benchmark");
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{
                  "Messung läuft | Ohne RTSS werden keine FPS erfasst, nur Auslastung und Programme."}));

    const auto stored = finished_run();
    EXPECT_EQ(stored.source, "analysis");
    // The name comes from the profile's game entry, not from the process, which is spelled
    // "absturz.EXE" here.
    EXPECT_EQ(stored.game, "Absturz");
    EXPECT_DOUBLE_EQ(stored.duration, 45);
    EXPECT_TRUE(stored.name.starts_with("Analyse Absturz ")) << stored.name;
    const auto rows = test::log_messages(*app->db, "Benchmark");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "Messung von Absturz gestartet (45 s, Quelle analysis).");
    EXPECT_TRUE(log_rows("Tastenkürzel").empty());
}

TEST_F(Hotkeys, TheAnalysisKeysMeasureTheSystemForThirtySecondsOrTheRunningGame) {
    // No game is running, which the benchmark keys refuse; the analysis keys measure the whole
    // system instead and store it under "System".
    run_hotkey_action(shell.handle, *app, "analysis");
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{"Systemanalyse läuft | Das Ergebnis steht in 30 Sekunden unter Benchmarks."}));
    auto stored = finished_run();
    EXPECT_EQ(stored.source, "analysis");
    EXPECT_EQ(stored.game, "System");
    EXPECT_DOUBLE_EQ(stored.duration, 30);
    EXPECT_TRUE(stored.name.starts_with("Analyse System ")) << stored.name;

    store_game_profile();
    running({"Absturz.exe"});
    run_hotkey_action(shell.handle, *app, "analysis");
    stored = finished_run();
    EXPECT_EQ(stored.game, "Absturz");
    // Still 30 seconds, with a game as without one: the analysis keys don't follow
    // benchmark_seconds, which stands at 60 here.
    EXPECT_DOUBLE_EQ(stored.duration, 30);
    EXPECT_TRUE(log_rows("Tastenkürzel").empty());
}

TEST_F(Hotkeys, RunningProfileGameIsTheFirstInStoredOrder) {
    EXPECT_EQ(find_running_profile_game(*app), std::nullopt);
    for (auto [name, exe] : {std::pair{"Erstes", "Eins.exe"}, std::pair{"Zweites", "Zwei.exe"}}) {
        auto profile = engine::new_default_profile(name, "", "bolt", "#8B5CF6", "custom");
        profile.games = {{name, exe}};
        must(engine::store_profile(*app->db, profile, false));
    }
    // The processes are listed in the opposite order to the profiles. "Erstes" still wins, because
    // the search follows the stored profiles and not the process list.
    running({"zwei.exe", "eins.exe"});
    EXPECT_EQ(find_running_profile_game(*app), (engine::Game{"Erstes", "Eins.exe"}));
}

} // namespace
} // namespace pelvaro::app
