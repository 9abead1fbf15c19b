/*
 * Checks what a single loop tick decides: how long to sleep, which periodic jobs are due, and how
 * running games lead to questions, activations or reported errors. The process list and the update
 * check are replaced by callbacks, so a test sets the running programs by filling a vector and
 * counts checks instead of starting them. Time moves only when a test advances the clock, and some
 * tests tick repeatedly at one moment on purpose. Results are read from the tick's outcome, the
 * shared application state, the log rows and the fake windows.
 */
#include "app/loop/automation_loop.hpp"

#include <gtest/gtest.h>

#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "tests/app/windows/windows_fixture.hpp"
#include "tests/support/log_rows.hpp"

namespace pelvaro::app {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using test::must;

// Ticks on the fake clock with a process list of the test's own in place of the machine's.
class Tick : public test::WindowsTest {
protected:
    Tick() {
        // Reads the list anew at each tick, so a test can start or end a game between ticks by
        // changing the vector. The names the tick looks for are ignored here; one test swaps in a
        // callback of its own to see them.
        inputs.take_snapshot = [this](system::SystemMonitor&, const std::vector<std::string>&) {
            // Runs inside the tick, after it has gathered the games to look for and before it acts
            // on the processes, which lets a test change the database in between. Unset in most
            // tests, hence the check, as calling an empty std::function throws.
            if (before_snapshot)
                before_snapshot();
            std::vector<system::ProcessEntry> list;
            for (const auto& name : processes)
                list.push_back({.pid = 4242, .name = name});
            return std::pair{system::Snapshot{.process_count = list.size()}, list};
        };
        inputs.start_update_check = [this](AppHandle&) { ++update_checks; };
        state = start_loop_state(system::SystemMonitor{}, clock);
    }

    // The tick that comes `at` after the loop's start.
    TickOutcome tick_at(std::chrono::milliseconds at) {
        // The offset counts from the loop's start: going from 3 s to 6 s advances the clock by 3
        // s, enough for the next detection, which is due 2.9 s after the last.
        clock.advance(at - std::chrono::duration_cast<std::chrono::milliseconds>(clock.mono_now() - state.started));
        return automation_tick(state, inputs, shell.handle, *app);
    }

    std::vector<std::string> rows(std::string_view area) {
        std::vector<std::string> out;
        // The level goes in front, as in "info Absturz erkannt, Nachfrage angezeigt.", so the
        // tests check it together with the text.
        for (const auto& entry : test::log_rows(*app->db, area))
            out.push_back(entry.level + " " + entry.message);
        return out;
    }

    engine::Profile game_profile(engine::AutoMode mode, bool consent) {
        auto p = engine::new_default_profile("Shooter", "", "bolt", "#8B5CF6", "custom");
        p.games = {{"Absturz", "Absturz.exe"}};
        p.auto_mode = mode;
        return must(engine::store_profile(*app->db, p, consent));
    }

    TickInputs inputs{.clock = clock};
    LoopState state;
    std::vector<std::string> processes;
    std::function<void()> before_snapshot;
    int update_checks = 0;
};

TEST_F(Tick, SleepsAsLongAsWhatIsOnScreenAllows) {
    struct Case {
        bool shown;
        std::uint32_t monitor_ms;
        bool overlay;
        bool benchmark;
        std::chrono::milliseconds sleep;
    };
    // The shortest applicable wait wins. With nothing on screen it is 3 s; a shown main window
    // puts its monitor interval in that place, even a longer one such as 10 s. The overlay brings
    // it down to its 500 ms and a recording benchmark to 1 s, so a shown window at 2000 ms with
    // the overlay gives 500 ms.
    for (auto c : {Case{false, 2000, false, false, 3000ms}, Case{true, 2000, true, false, 500ms},
                   Case{false, 2000, false, true, 1000ms}, Case{true, 10000, false, false, 10000ms},
                   Case{false, 1000, true, false, 500ms}, Case{true, 1000, false, true, 1000ms},
                   Case{false, 10000, false, true, 1000ms}}) {
        shell.windows.windows["main"].visible = c.shown;
        // Cleared for each case, so the count of snapshots below belongs to this tick alone.
        shell.windows.emitted.clear();
        // A run as the runner keeps it in App while it records.
        app->bench_run.set(c.benchmark ? BenchRun(RunningBench{.status = {.phase = "recording"}}) : std::nullopt);
        change_settings([&](store::Settings& s) {
            s.monitor_interval_ms = c.monitor_ms;
            s.overlay.enabled = c.overlay;
            // No game runs here, so the overlay must not be tied to one.
            s.overlay.only_in_game = false;
            s.overlay.interval_ms = 500;
        });
        // The clock stands still over all cases, so the sleep follows from the settings and
        // windows alone, and a shown window gets its snapshot at each tick.
        auto out = automation_tick(state, inputs, shell.handle, *app);
        auto label = testing::Message() << c.shown << " " << c.monitor_ms << " " << c.overlay << " " << c.benchmark;
        EXPECT_EQ(out.sleep, c.sleep) << label;
        EXPECT_EQ(std::ranges::count(events_to("main"), "snapshot"), c.shown ? 1 : 0) << label;
        // Holds in both directions: a case without the overlay that follows one with it expects
        // the window to be gone again.
        EXPECT_EQ(shell.windows.exists("overlay"), c.overlay) << label;
    }
}

TEST_F(Tick, AMinimisedMainWindowGetsNoSnapshot) {
    // Visible and minimised at once counts as not shown, so the sleep is the 3 s of an empty
    // screen.
    shell.windows.windows["main"] = {.visible = true, .minimized = true};
    EXPECT_EQ(automation_tick(state, inputs, shell.handle, *app).sleep, 3000ms);
    EXPECT_TRUE(events_to("main").empty());
}

TEST_F(Tick, KeepsTheReadingsInApp) {
    processes = {"a.exe", "b.exe"};
    automation_tick(state, inputs, shell.handle, *app);
    ASSERT_TRUE(app->latest_snapshot.get().has_value());
    EXPECT_EQ(app->latest_snapshot.get()->process_count, 2u);
    EXPECT_EQ(app->latest_processes.get().size(), 2u);
}

TEST_F(Tick, PrunesDetectsAndChecksForUpdatesAtTheirOwnPace) {
    change_settings([](store::Settings& s) {
        s.update_auto_check = true;
        s.update_url = "https://updates.example";
        s.update_interval_hours = 1;
    });
    struct Step {
        std::chrono::milliseconds at;
        bool pruned, detected, update;
    };
    // Detection is due as soon as 2.9 s have passed, so 2900 and 5800 ms hit and 5700 ms does not.
    // Pruning and the update check need more than their interval: the check at 10001 ms is
    // followed by none at 3,610,001 ms, exactly one hour later, but by one a millisecond after
    // that. Pruning runs on the first tick at 500 ms and again at 86,400,501 ms, one millisecond
    // past a full day.
    for (auto s : {
             Step{500ms, true, false, false},
             Step{2899ms, false, false, false},
             Step{2900ms, false, true, false},
             Step{5700ms, false, false, false},
             Step{5800ms, false, true, false},
             Step{10000ms, false, true, false}, // not more than 10 s yet
             Step{10001ms, false, false, true},
             Step{3'610'001ms, false, true, false}, // the interval is not passed yet
             Step{3'610'002ms, false, false, true},
             Step{86'400'500ms, false, true, true},
             Step{86'400'501ms, true, false, false},
         }) {
        auto out = tick_at(s.at);
        EXPECT_EQ(out.pruned, s.pruned) << s.at.count();
        EXPECT_EQ(out.detected, s.detected) << s.at.count();
        EXPECT_EQ(out.update_check_started, s.update) << s.at.count();
    }
    // Equals the number of rows that expect a check, so the outcome's flag and the real call
    // agree.
    EXPECT_EQ(update_checks, 3);
}

TEST_F(Tick, NoUpdateCheckWithoutAutoCheckOrAddress) {
    for (auto [auto_check, url] : {std::pair{false, "https://updates.example"}, std::pair{true, ""}}) {
        change_settings([&](store::Settings& s) {
            s.update_auto_check = auto_check;
            s.update_url = url;
        });
        // Goes past the ten seconds in which no check starts after the loop's start, so that wait
        // cannot be the reason why none is made.
        clock.advance(20s);
        EXPECT_FALSE(automation_tick(state, inputs, shell.handle, *app).update_check_started);
    }
    EXPECT_EQ(update_checks, 0);
}

TEST_F(Tick, EachTickLooksForTheGamesOfTheProfilesAsStoredNow) {
    std::vector<std::string> looked_for;
    // Keeps the list of names the tick passes in. Each tick overwrites it, and no processes are
    // returned, so no game is ever found.
    inputs.take_snapshot = [&](system::SystemMonitor&, const std::vector<std::string>& exes) {
        looked_for = exes;
        return std::pair{system::Snapshot{}, std::vector<system::ProcessEntry>{}};
    };
    using Exes = std::vector<std::string>;
    // The clock is not moved in this test, so none of these ticks reaches detection; the names are
    // still gathered afresh each time.
    automation_tick(state, inputs, shell.handle, *app);
    EXPECT_EQ(looked_for, Exes{});

    auto profile = game_profile(engine::AutoMode::ask, false);
    automation_tick(state, inputs, shell.handle, *app);
    EXPECT_EQ(looked_for, Exes{"Absturz.exe"});

    profile.games.push_back({"Zweites", "Zweites.exe"});
    must(engine::store_profile(*app->db, profile, false));
    automation_tick(state, inputs, shell.handle, *app);
    EXPECT_EQ(looked_for, (Exes{"Absturz.exe", "Zweites.exe"}));

    must(engine::remove_profile(*app->db, profile.id));
    automation_tick(state, inputs, shell.handle, *app);
    EXPECT_EQ(looked_for, Exes{});
}

TEST_F(Tick, AGameOfAnAskingProfileOpensThePrompt) {
    change_settings([](store::Settings& s) { s.game_detection = true; });
    game_profile(engine::AutoMode::ask, false);
    // Written in lower case while the profile says "Absturz.exe": the match ignores case.
    processes = {"absturz.exe"};
    tick_at(3s);

    auto pending = app->pending_prompt.get();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ((*pending)["type"], "ask");
    EXPECT_EQ((*pending)["exe"], "absturz.exe");
    EXPECT_TRUE(shell.windows.exists("prompt"));
    EXPECT_EQ(rows("Automatik"), (std::vector<std::string>{"info Absturz erkannt, Nachfrage angezeigt."}));

    // the game ends before the user answers: the question goes away
    processes.clear();
    // The first detection without the game already withdraws the question; there is no waiting
    // time.
    tick_at(6s);
    EXPECT_FALSE(app->pending_prompt.get().has_value());
    EXPECT_FALSE(shell.windows.exists("prompt"));
}

TEST_F(Tick, AGameAskedAboutStaysHandledWhileItRunsEvenWhenItsProfileDropsIt) {
    change_settings([](store::Settings& s) { s.game_detection = true; });
    auto profile = game_profile(engine::AutoMode::ask, false);
    processes = {"Absturz.exe"};
    tick_at(3s);
    // Taking the value empties it as an answer would, so a value found at the end could only come
    // from a second question.
    ASSERT_TRUE(app->pending_prompt.take().has_value()) << "asked, and answered";

    // Kept aside to be put back later. The game is out of the profile for the tick at 6 s and in
    // it again at 9 s, while its process runs throughout. If the loop forgot a handled game as
    // soon as no profile names it, the tick at 9 s would ask again.
    auto games = profile.games;
    profile.games.clear();
    must(engine::store_profile(*app->db, profile, false));
    tick_at(6s);
    profile.games = games;
    must(engine::store_profile(*app->db, profile, false));
    tick_at(9s);
    EXPECT_FALSE(app->pending_prompt.get().has_value());
    EXPECT_EQ(rows("Automatik"), (std::vector<std::string>{"info Absturz erkannt, Nachfrage angezeigt."}))
        << "asked once while it runs";
}

TEST_F(Tick, WithoutGameDetectionNothingIsDecidedOrWithdrawn) {
    change_settings([](store::Settings& s) { s.game_detection = false; });
    game_profile(engine::AutoMode::ask, false);
    app->pending_prompt.set(Value{{"type", "ask"}, {"exe", "weg.exe"}});
    processes = {"absturz.exe"};
    // The flag reports that detection was due, not that it was enabled: it is true although the
    // setting is off and the result is not acted upon. The pending question stays even though
    // weg.exe is not running.
    EXPECT_TRUE(tick_at(3s).detected);
    EXPECT_EQ(app->pending_prompt.get(), (Value{{"type", "ask"}, {"exe", "weg.exe"}}));
    EXPECT_TRUE(rows("Automatik").empty());

    // a pending value without an exe text stays too
    change_settings([](store::Settings& s) { s.game_detection = true; });
    app->pending_prompt.set(Value{{"type", "ask"}, {"exe", 7}});
    // With detection on again, absturz.exe would raise a question of its own and replace the value
    // under test.
    processes.clear();
    tick_at(6s);
    EXPECT_TRUE(app->pending_prompt.get().has_value());
}

TEST_F(Tick, AProfileDeletedBeforeItsActivationIsReported) {
    change_settings([](store::Settings& s) {
        s.game_detection = true;
        s.notify_errors = true;
    });
    auto profile = game_profile(engine::AutoMode::auto_, true);
    // The tray icon has to exist for its menu to be set, which the last check looks for.
    must(shell.tray.create({.id = "main"}));
    processes = {"Absturz.exe"};
    // after the tick has loaded the profiles and before it decides
    before_snapshot = [&] { must(engine::remove_profile(*app->db, profile.id)); };
    tick_at(3s);

    EXPECT_EQ(rows("Automatik"), (std::vector<std::string>{"error Das Profil wurde nicht gefunden."}));
    EXPECT_EQ(notifications(), (std::vector<std::string>{"Profil nicht aktiviert | Das Profil wurde nicht gefunden."}));
    // The full list is compared: a failed activation still announces a session change, so that the
    // page can refresh, and nothing else is sent to the main window.
    EXPECT_EQ(events_to("main"), (std::vector<std::string>{"session-changed"}));
    EXPECT_TRUE(logged("tray.set_menu main"));
}

} // namespace
} // namespace pelvaro::app
