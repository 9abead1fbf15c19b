// Starting a run: the refusals in their order under the run's lock, the profile game of the hotkeys,
// and PresentMon from the simulated machine's stand-in, started elevated for its own capture.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>
#include <regex>
#include <thread>

#include "core/engine/profile.hpp"
#include "core/engine/profile_store.hpp"
#include "core/system/processes/process_scan.hpp"
#include "tests/app/bench/bench_fixture.hpp"
#include "tests/support/run_program.hpp"

namespace pelvaro::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNotRunning = "Spiel läuft nicht. Bitte zuerst das Spiel starten.";
constexpr std::string_view kInvalid = "Messdauer oder Startverzögerung sind ungültig.";
constexpr std::string_view kNoRtss = "RivaTuner Statistics Server läuft nicht. Starte MSI Afterburner oder RTSS.";
constexpr const char* kPresentMon = R"(C:\Program Files\NVIDIA Corporation\FrameViewSDK\bin\PresentMon_x64.exe)";

class Start : public BenchTest {};

// Several rows break more than one condition at once, and the expected text shows which check came
// first. A process that is missing together with an unknown source answers that the game is not
// running, so the game is tested before the source.
TEST_F(Start, RefusalsComeInTheirOrderAndLeaveTheRunIdle) {
    struct Case {
        const char* what;
        std::string exe, source;
        std::uint32_t seconds, delay;
        bool rtss;
        std::string_view error;
    };
    // The row without RTSS also has 9 seconds and a delay of 601, both out of range, and still
    // gets the RTSS text, so that test precedes the limits. The row with 3601 seconds has an empty
    // exe, which the analysis source accepts, so it reaches the limits.
    const std::vector<Case> cases{
        {"the game test comes before the source test", "fehlt.exe", "quatsch", 60, 0, false, kNotRunning},
        {"a game that does not run", "fehlt.exe", "rtss", 60, 0, true, kNotRunning},
        {"only A-Z are folded", "ÄSPIEL.EXE", "presentmon", 60, 0, false, kNotRunning},
        {"an unknown source", "spiel.exe", "Analysis", 60, 0, false, "Unbekannte Messquelle."},
        {"RTSS does not run", "spiel.exe", "rtss", 9, 601, false, kNoRtss},
        {"the source test comes before the limits", "spiel.exe", "quatsch", 9, 0, false, "Unbekannte Messquelle."},
        {"9 seconds", "spiel.exe", "rtss", 9, 0, true, kInvalid},
        {"3601 seconds", "", "analysis", 3601, 0, false, kInvalid},
        {"a delay of 601", "spiel.exe", "rtss", 10, 601, true, kInvalid},
        {"the limits come before PresentMon", "spiel.exe", "presentmon", 3601, 0, false, kInvalid},
    };
    run_game(7, "spiel.exe");
    // The lower-case "äspiel.exe" has to be in the list for the folding row to mean something.
    // Folding A-Z turns "ÄSPIEL.EXE" into "Äspiel.exe", which still differs from it in the first
    // letter.
    app->latest_processes.set(
        {system::ProcessEntry{.pid = 7, .name = "spiel.exe"}, system::ProcessEntry{.pid = 8, .name = "äspiel.exe"}});
    // Declared outside the loop so that the published RTSS outlives the start call. It is reset
    // before a new one is published because an assignment builds the new object before it destroys
    // the old one, which would leave two at once.
    std::unique_ptr<FakeRtss> rtss;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rtss.reset();
        if (c.rtss)
            rtss = publish_rtss(7);
        Answer answer = start(c.exe, "Spiel", c.source, c.seconds, c.delay);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.text(), c.error);
        EXPECT_FALSE(app->bench_run.get().has_value());
    }
    // The name refused above for PresentMon passes here, with the shortest accepted duration. The
    // run has its own thread, so its events are read after the wait for its end.
    EXPECT_EQ(start("ÄSPIEL.EXE", "Spiel", "analysis", 10, 0).resolved, true) << "analysis needs no game";
    wait_for_end();
    EXPECT_TRUE(bench_events().size() > 0);
    EXPECT_EQ(log_messages(*app->db, "Benchmark").front(), "Messung von Spiel gestartet (10 s, Quelle analysis).");
}

TEST_F(Start, TheLimitsThemselvesPassAndTheExeIsFoundWithoutRegardToAsciiCase) {
    app->latest_processes.set({system::ProcessEntry{.pid = 7, .name = "game.exe"}});
    auto rtss = publish_rtss(7);
    // seconds 10 with delay 600: held at its first step, so the run can be looked at
    clock.hold_at(clock.sleeps() + 1);
    // The hold is counted from the sleeps made so far and set before the start; set afterwards,
    // the run could already have passed its first sleep.
    ASSERT_TRUE(start("GAME.EXE", "Spiel", "rtss", 10, 600).resolved);
    ASSERT_TRUE(clock.wait_held());
    // During the waiting phase the total is the delay of 600 s, not the 10 s of recording. Without
    // a frame so far, fps is null rather than 0.
    EXPECT_EQ(call("bench_status").value, (Value{{"phase", "waiting"},
                                                 {"game", "Spiel"},
                                                 {"source", "rtss"},
                                                 {"elapsed", 0.0},
                                                 {"total", 600.0},
                                                 {"fps", nullptr},
                                                 {"frames", 0}}));
    EXPECT_TRUE(app::benchmark_running(*app));

    // a second start, by command or as the hotkeys start one, leaves the first alone
    Answer second = start("", "System", "analysis", 30, 0);
    EXPECT_EQ(second.text(), "Es läuft bereits eine Messung.");
    // Called directly, the refusal comes back as an error value instead of an answer, and has to
    // be formatted before it can be compared with the same text.
    auto again = app::start_benchmark(shell.handle, "GAME.EXE", "Spiel", "rtss", 60, 0);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(base::format_core_error(again.error()), "Es läuft bereits eine Messung.");
    // The refused starts asked for a delay of 0, so a total of 600 shows that they did not
    // overwrite the state of the first run.
    EXPECT_EQ(call("bench_status").value["total"], 600.0);

    // The discard is set while the run is still held, so the run finds it as soon as it goes on.
    call("bench_stop", Value{{"discard", true}});
    clock.release();
    wait_for_end();
    EXPECT_EQ(outcome().payload, "Die Messung wurde verworfen.");
    EXPECT_EQ(call("bench_status").value, Value(nullptr));
}

TEST_F(Start, StopAndStatusWithoutARunDoNothing) {
    EXPECT_EQ(call("bench_stop", Value{{"discard", true}}).value, Value(nullptr));
    EXPECT_EQ(call("bench_stop", Value{{"discard", false}}).value, Value(nullptr));
    EXPECT_EQ(call("bench_status").value, Value(nullptr));
    EXPECT_TRUE(bench_events().empty());
}

// The order of the profile's games decides, not the order of the processes: "zweites.exe" stands
// first in the process list, yet "Erstes" is found. Names are compared without regard to case, and
// the result keeps the stored spelling "ERSTES.EXE".
TEST_F(Start, TheFirstProfileGameAmongTheLatestProcesses) {
    EXPECT_EQ(app::find_running_profile_game(*app), std::nullopt);
    auto profile = engine::new_default_profile("Wettkampf", "", "bolt", "#8B5CF6", "custom");
    profile.games = {engine::Game{.name = "Erstes", .exe = "ERSTES.EXE"},
                     engine::Game{.name = "Zweites", .exe = "zweites.exe"}};
    must(engine::store_profile(*app->db, profile, true));
    EXPECT_EQ(app::find_running_profile_game(*app), std::nullopt) << "none runs";
    app->latest_processes.set(
        {system::ProcessEntry{.pid = 1, .name = "zweites.exe"}, system::ProcessEntry{.pid = 2, .name = "erstes.exe"}});
    EXPECT_EQ(app::find_running_profile_game(*app), (engine::Game{.name = "Erstes", .exe = "ERSTES.EXE"}));
}

// The path is quoted but the process name is not, so a name with a blank would split into two
// arguments. The start refuses such names, as the refusals further down show.
TEST_F(Start, ThePresentMonParameterLine) {
    EXPECT_EQ(app::presentmon_parameters("Spiel.exe", "/daten/messung/0123abcd.csv", 5, 60),
              "--process_name Spiel.exe --output_file \"/daten/messung/0123abcd.csv\" --delay 5 --timed 60 "
              "--terminate_after_timed --no_console_stats --session_name Pelvaro --stop_existing_session");
}

// PresentMon runs from the simulated machine's stand-in, which vokt-sim puts in place.
class PresentMon : public BenchTest {
protected:
    // The process id keeps the game's name distinct between test processes that run side by side.
    PresentMon() : game(fmt::format("PmRun{}.exe", getpid())) {}
    ~PresentMon() override {
        sim_tool({"game", "stop", game});
        end_presentmon();
    }

    ProgramRun sim_tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", (machine_dir / "sim").string()});
        return run_program(VOKT_SIM_PATH, args);
    }
    // Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves just this
    // helper, and the calling test goes on.
    void install(std::vector<std::string> options = {"--instant"}) {
        options.insert(options.begin(), {"presentmon", "install"});
        auto run = sim_tool(options);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    // The tool prints the process id of the game it started. The exit code is tested first, since
    // std::stoul throws on text that is not a number.
    void start_game() {
        auto run = sim_tool({"game", "start", game});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        run_game(static_cast<std::uint32_t>(std::stoul(run.out)), game);
    }
    std::vector<std::uint32_t> presentmon_pids() {
        std::vector<std::uint32_t> pids;
        for (const auto& p : platform::machine().processes().list())
            if (p.path == std::optional<std::string>(kPresentMon))
                pids.push_back(p.pid);
        return pids;
    }
    // The stand-in started elevated has written its table (at once) and ended, or lingers.
    bool presentmon_done(bool lingers = false) {
        for (int i = 0; i < 3000; ++i) {
            bool written = !captures().empty();
            if (written && (lingers || presentmon_pids().empty()))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void end_presentmon() {
        // The result of kill is ignored, as a process may have ended by itself since it was
        // listed.
        for (auto pid : presentmon_pids())
            kill(static_cast<pid_t>(pid), SIGKILL);
    }
    std::vector<std::filesystem::path> captures() {
        std::vector<std::filesystem::path> files;
        // With an error code the iterator of a missing folder is simply at its end, so the result
        // is an empty list and not an exception.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(data_dir / "messung", ec))
            files.push_back(entry.path());
        return files;
    }

    // Starts a PresentMon run held at its first step until the stand-in's table is there.
    void start_held(std::uint32_t seconds, bool lingers = false) {
        clock.hold_at(clock.sleeps() + 1);
        Answer answer = start(game, "Spiel", "presentmon", seconds, 0);
        ASSERT_TRUE(answer.resolved) << answer.text();
        ASSERT_TRUE(clock.wait_held());
        ASSERT_TRUE(presentmon_done(lingers));
    }

    std::string game;
};

TEST_F(PresentMon, ARunReadsTheCaptureAndDeletesIt) {
    install();
    start_game();
    start_held(10);
    auto files = captures();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("[0-9a-f]{32}\\.csv")));
    // the stop flag changes nothing: the capture is timed
    call("bench_stop", Value{{"discard", false}});
    clock.release();
    wait_for_end();

    ASSERT_EQ(outcome().name, "bench-done") << outcome().payload;
    auto run = stored().at(0);
    EXPECT_EQ(run.source, "presentmon");
    EXPECT_EQ(run.duration, 10.0);
    EXPECT_EQ(run.stats.frames, 1000u) << "the stand-in's steady 100 fps for 10 s";
    EXPECT_EQ(must(bench::load_benchmark_frames(*app->db, run.id)).size(), 1000u);
    EXPECT_TRUE(captures().empty());
    // The figures come from the file once the recording is over, so the statuses sent on the way
    // have no frames to report.
    for (const auto& status : statuses()) {
        EXPECT_EQ(status["frames"], 0);
        EXPECT_EQ(status["fps"], nullptr);
    }
    EXPECT_EQ(log_messages(*app->db, "Benchmark").front(),
              fmt::format("Messung von Spiel gestartet (10 s, Quelle presentmon)."));
}

TEST_F(PresentMon, ALateOneIsWaitedForAtMostTwentySecondsAndItsFileReadAsItIs) {
    install({"--instant", "--linger", "600"});
    start_game();
    start_held(10, true);
    // Read while the run is held, so the count cannot move between this line and the release.
    const int before = clock.sleeps();
    clock.release();
    wait_for_end();
    ASSERT_EQ(outcome().name, "bench-done") << outcome().payload;
    EXPECT_EQ(clock.sleeps() - before, 40 + 40) << "the rest of the recording, then 20 s in steps of 500 ms";
    // The run stops waiting but does not end the lingering process; the fixture's destructor does
    // that.
    EXPECT_FALSE(presentmon_pids().empty());
}

TEST_F(PresentMon, ACaptureWithoutFileOrWithoutRowsFails) {
    struct Case {
        const char* option;
        std::string_view error;
    };
    start_game();
    for (const Case& c : {Case{"--no-file", "PresentMon hat keine Daten geliefert."},
                          Case{"--no-rows", "Die Datei enthält keine gültigen Frames."}}) {
        SCOPED_TRACE(c.option);
        install({"--instant", c.option});
        clock.hold_at(clock.sleeps() + 1);
        ASSERT_TRUE(start(game, "Spiel", "presentmon", 10, 0).resolved);
        ASSERT_TRUE(clock.wait_held());
        // The helper that waits for a finished capture is of no use here: it needs a file, and
        // with "--no-file" none appears. This loop watches for the end of the process alone.
        for (int i = 0; i < 3000 && !presentmon_pids().empty(); ++i)
            std::this_thread::sleep_for(10ms);
        clock.release();
        wait_for_end();
        EXPECT_EQ(outcome().name, "bench-error");
        EXPECT_EQ(outcome().payload, c.error);
        EXPECT_TRUE(stored().empty());
        EXPECT_TRUE(captures().empty()) << "a file that was read is deleted";
    }
}

TEST_F(PresentMon, ADiscardEndsTheRunAndLeavesTheCaptureBehind) {
    install();
    start_game();
    start_held(60);
    // Unlike a stop without discard, which a timed capture ignores, this flag does end the run.
    // The capture file then stays in the folder, while a file that was read is deleted.
    call("bench_stop", Value{{"discard", true}});
    clock.release();
    wait_for_end();
    EXPECT_EQ(outcome().payload, "Die Messung wurde verworfen.");
    EXPECT_EQ(captures().size(), 1u);
    EXPECT_TRUE(stored().empty());
}

TEST_F(PresentMon, TheEndOfTheProgramWhileWaitingForPresentMonStoresNothing) {
    install({"--instant", "--linger", "600"});
    start_game();
    start_held(10, true);
    clock.hold_at(clock.sleeps() + 41); // the first wait for PresentMon, in the saving phase
    clock.release();
    ASSERT_TRUE(clock.wait_held());
    EXPECT_EQ(call("bench_status").value["phase"], "saving");
    // Ending the runs has to go on beside this thread, which must still release the clock. The
    // loop below waits until the end is flagged; released earlier, the run could go on before it
    // knows about it.
    std::thread end([&] { app::end_runs_for_exit(*app, kAnswerDeadline); });
    while (!app->ending)
        std::this_thread::yield();
    clock.release();
    end.join();
    EXPECT_EQ(outcome().payload, app::kRunDiscardedAtExit);
    EXPECT_TRUE(stored().empty());
}

TEST_F(PresentMon, RefusalsBeforeAnythingStarts) {
    struct Case {
        const char* what;
        std::vector<std::string> install; // empty: none installed
        std::string exe;
        std::string_view error;
    };
    start_game();
    // The row without an installation must stay first, because what a later row installs remains
    // in place for the rest of the loop.
    const std::vector<Case> cases{
        {"not installed", {}, game, "PresentMon wurde nicht gefunden. Es ist Teil des NVIDIA FrameView SDK."},
        {"signed by someone else",
         {"--signer", "Contoso Ltd."},
         game,
         "PresentMon ist nicht von NVIDIA signiert und wird nicht gestartet."},
        // the signer is checked before the name
        {"someone else's and a blank in the name",
         {"--signer", "nvidia fake"},
         "mein spiel.exe",
         "PresentMon ist nicht von NVIDIA signiert und wird nicht gestartet."},
        {"a blank", {"--instant"}, "mein spiel.exe", "Dieser Programmname wird von PresentMon nicht unterstützt."},
        {"a quote", {"--instant"}, "mein\"spiel.exe", "Dieser Programmname wird von PresentMon nicht unterstützt."},
        {"a slash", {"--instant"}, "spiele/spiel.exe", "Dieser Programmname wird von PresentMon nicht unterstützt."},
        {"a backslash",
         {"--instant"},
         "spiele\\spiel.exe",
         "Dieser Programmname wird von PresentMon nicht unterstützt."},
    };
    auto processes = app->latest_processes.get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.install.empty())
            install(c.install);
        // A program with a foreign signature is still found; the signer is judged when the run is
        // started.
        EXPECT_EQ(app::find_presentmon().has_value(), !c.install.empty());
        // The row's exe is added to the original list, so that each start gets past the test for a
        // running game and fails for the row's own reason.
        auto with_exe = processes;
        with_exe.push_back(system::ProcessEntry{.pid = 99, .name = c.exe});
        app->latest_processes.set(with_exe);
        Answer answer = start(c.exe, "Spiel", "presentmon", 10, 0);
        EXPECT_EQ(answer.text(), c.error);
        EXPECT_FALSE(app->bench_run.get().has_value());
        EXPECT_TRUE(captures().empty());
    }
}

TEST_F(PresentMon, ADeclinedElevationLeavesTheRunIdleAndCapturesNothing) {
    install();
    start_game();
    sim->decline_elevations(1);
    Answer answer = start(game, "Spiel", "presentmon", 10, 0);
    EXPECT_EQ(answer.text(), "Die Adminabfrage wurde abgelehnt.");
    EXPECT_FALSE(app->bench_run.get().has_value());
    EXPECT_TRUE(presentmon_pids().empty());
    EXPECT_TRUE(captures().empty());
    // A wait of 0 ms just asks for the present state: the refused start has left no run thread
    // behind.
    EXPECT_EQ(app->bench_threads.wait_idle(0ms), true);
    EXPECT_TRUE(log_messages(*app->db, "Benchmark").empty()) << "a refused start is not logged";
}

} // namespace
} // namespace pelvaro::test
