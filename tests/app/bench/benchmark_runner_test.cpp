// A run's phases on the step clock: what stop and discard do in each, what ends a recording, what a
// run takes from the loop's snapshots, and what is stored and reported.

#include <cmath>
#include <ctime>
#include <thread>

#include "app/compose/run_app.hpp"
#include "core/engine/profile.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "tests/app/bench/bench_fixture.hpp"
#include "tests/support/time_zone.hpp"

namespace pelvaro::test {
namespace {

using namespace std::chrono_literals;
using app::kRunDiscarded;
using app::kRunDiscardedAtExit;

constexpr std::uint32_t kGamePid = 4242;
constexpr int kFramesPerStep = 75; // 300 fps in steps of 250 ms
// 75 of these make 249.975 ms, just under one 250 ms step, and the mean rate comes to 1,000,000 /
// 3333 = 300.03 fps.
constexpr std::uint32_t kFrameMicros = 3333;

system::Snapshot snapshot_at(std::int64_t at) {
    system::Snapshot snap;
    snap.at = at;
    snap.os = "Windows 11 Pro";
    snap.cpu = system::CpuInfo{.name = "Ryzen 7", .usage = 40.0f, .busiest_core = 90.0f, .temperature = 61.5};
    snap.gpus = {system::GpuInfo{.name = "RTX 4070",
                                 .driver = "551.23",
                                 .usage = 97,
                                 .temperature = 70,
                                 .memory_used = 6ull << 30,
                                 .memory_total = 12ull << 30}};
    snap.memory_used = 8ull << 30;
    snap.memory_total = 32ull << 30;
    // Seven programs from 3.3 % down to 0.3 % CPU, two more than a run keeps in its conditions.
    for (int i = 0; i < 7; ++i)
        snap.top.push_back(system::ProcessGroup{.app = "Programm " + std::to_string(i), .cpu = 3.3f - 0.5f * i});
    return snap;
}

class Runner : public BenchTest {
protected:
    // A game in the process list with RTSS publishing its frames at every step.
    void rtss_game(std::string exe = "spiel.exe") {
        run_game(kGamePid, std::move(exe));
        rtss.reset(); // its end would take the new memory's name along
        rtss = publish_rtss(kGamePid);
        clock.on_step([this](int) { rtss->frames(kFramesPerStep, kFrameMicros); });
    }

    std::unique_ptr<FakeRtss> rtss;
};

// Each source runs once on the same clock and app. The run is held inside its second waiting
// sleep, told to stop without discarding and let go; that ends the 5 s wait after 2 steps instead
// of 20, and the recording must still take its full 10 s, which is 40 steps.
TEST_F(Runner, AStopWhileWaitingStartsTheRecordingAtOnceWhichThenRunsItsFullLength) {
    for (std::string source : {"rtss", "analysis"}) {
        SCOPED_TRACE(source);
        if (source == "rtss")
            rtss_game();
        else
            clock.on_step({});
        // Sleeps are counted over the clock's whole life, so the hold and the check below are
        // relative to the count before this run.
        const int before = clock.sleeps();
        clock.hold_at(before + 2);
        ASSERT_TRUE(start("spiel.exe", "Spiel", source, 10, 5).resolved);
        ASSERT_TRUE(clock.wait_held());
        EXPECT_EQ(call("bench_status").value["phase"], "waiting");
        EXPECT_EQ(call("bench_stop", Value{{"discard", false}}).value, Value(nullptr));
        clock.release();
        wait_for_end();

        ASSERT_EQ(outcome().name, "bench-done") << outcome().payload;
        EXPECT_EQ(outcome().payload["duration"], 10.0);
        EXPECT_EQ(clock.sleeps() - before, 2 + 40) << "two steps of waiting, then 10 s of recording";
        auto seen = statuses();
        EXPECT_EQ(seen.front(), (Value{{"phase", "waiting"},
                                       {"game", "Spiel"},
                                       {"source", source},
                                       {"elapsed", 0.0},
                                       {"total", 5.0},
                                       {"fps", nullptr},
                                       {"frames", 0}}));
        // Entries 0 and 1 belong to the two waiting steps, so entry 2 is the first of the
        // recording, with the total changed from 5 to 10.
        EXPECT_EQ(seen.at(2)["phase"], "recording");
        EXPECT_EQ(seen.at(2)["total"], 10.0);
        EXPECT_EQ(seen.back()["phase"], "saving");
        EXPECT_EQ(call("bench_status").value, Value(nullptr));
        // The next source reads its outcome and statuses from the same list, so this run's events
        // must go.
        shell.windows.emitted.clear();
    }
}

TEST_F(Runner, AStopWhileRecordingEndsItAndStoresWhatWasRead) {
    rtss_game();
    // Eight sleeps of 250 ms make the 2.0 s expected below; the stop is set while the eighth is
    // still held.
    clock.hold_at(8); // 2 s into the recording
    ASSERT_TRUE(start("spiel.exe", "Spiel", "rtss", 60, 0).resolved);
    ASSERT_TRUE(clock.wait_held());
    call("bench_stop", Value{{"discard", false}});
    clock.release();
    wait_for_end();

    ASSERT_EQ(outcome().name, "bench-done") << outcome().payload;
    auto runs = stored();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].duration, 2.0);
    EXPECT_EQ(runs[0].stats.frames, 7u * kFramesPerStep) << "the frames of steps 2 to 8";
    EXPECT_NEAR(runs[0].stats.avg_fps.value_or(0), 1e6 / kFrameMicros, 0.01);
    EXPECT_EQ(must(bench::load_benchmark_frames(*app->db, runs[0].id)).size(), 7u * kFramesPerStep);
    EXPECT_EQ(outcome().payload, bench::write_json(runs[0]));
    auto seen = statuses();
    // The last status is the one for saving, so the one before it carries the rate measured while
    // recording.
    EXPECT_NEAR(seen.at(seen.size() - 2)["fps"].get<double>(), 1e6 / kFrameMicros, 0.01);
    EXPECT_EQ(log_messages(*app->db, "Benchmark").back(), "„" + runs[0].name + "“ gespeichert.");
}

TEST_F(Runner, ADiscardWhileWaitingOrRecordingStoresNothing) {
    struct Case {
        std::uint32_t delay;
        const char* phase;
    };
    for (const Case& c : {Case{5, "waiting"}, Case{0, "recording"}}) {
        SCOPED_TRACE(c.phase);
        rtss_game();
        // The third sleep lies within both phases: a delay of 5 s takes 20 sleeps, and without a
        // delay the recording begins at once.
        clock.hold_at(clock.sleeps() + 3);
        ASSERT_TRUE(start("spiel.exe", "Spiel", "rtss", 60, c.delay).resolved);
        ASSERT_TRUE(clock.wait_held());
        EXPECT_EQ(call("bench_status").value["phase"], c.phase);
        call("bench_stop", Value{{"discard", true}});
        clock.release();
        wait_for_end();

        EXPECT_EQ(outcome().name, "bench-error");
        EXPECT_EQ(outcome().payload, kRunDiscarded);
        EXPECT_EQ(statuses().back()["phase"], c.phase) << "no saving began";
        EXPECT_TRUE(stored().empty());
        EXPECT_EQ(log_rows(*app->db, "Benchmark").back().level, "warn");
        EXPECT_EQ(log_rows(*app->db, "Benchmark").back().message, kRunDiscarded);
        EXPECT_FALSE(app->bench_run.get().has_value());
        shell.windows.emitted.clear();
        rtss.reset();
    }
}

TEST_F(Runner, WithoutDelayTheFirstEventIsARecordingStatus) {
    ASSERT_TRUE(start("", "System", "analysis", 10, 0).resolved);
    wait_for_end();
    auto events = bench_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().payload["phase"], "recording");
    EXPECT_EQ(events.front().payload["elapsed"], 0.0);
    ASSERT_EQ(outcome().name, "bench-done") << outcome().payload;
    // 40 recording steps and the one status when saving begins
    EXPECT_EQ(statuses().size(), 41u);
    auto run = stored().at(0);
    EXPECT_EQ(run.source, "analysis");
    EXPECT_EQ(run.stats, bench::Stats{});
    EXPECT_TRUE(must(bench::load_benchmark_frames(*app->db, run.id)).empty());
}

TEST_F(Runner, TheGameEndingEndsTheRecordingEarlyAndTheRunIsStored) {
    rtss_game();
    // Takes the place of the hook set by rtss_game: sleeps 1 to 19 publish 75 frames each, 1425 in
    // all, and from sleep 20 the entry is gone.
    clock.on_step([this](int sleep) {
        if (sleep < 20)
            rtss->frames(kFramesPerStep, kFrameMicros);
        else
            rtss->remove();
    });
    ASSERT_TRUE(start("spiel.exe", "Spiel", "rtss", 60, 0).resolved);
    wait_for_end();

    ASSERT_EQ(outcome().name, "bench-done") << outcome().payload;
    auto run = stored().at(0);
    // The loss is noticed after sleep 20, and 20 × 250 ms is 5.0 s of the 60 asked for.
    EXPECT_EQ(run.duration, 5.0);
    EXPECT_EQ(run.stats.frames, 19u * kFramesPerStep);
}

TEST_F(Runner, AnRtssRunWithoutFramesOrWithoutItsEntryFails) {
    run_game(kGamePid, "spiel.exe");
    // RTSS has an entry for the game, but no step hook is set, so no frames are added and the
    // recording ends empty.
    rtss = publish_rtss(kGamePid);
    ASSERT_TRUE(start("spiel.exe", "Spiel", "rtss", 10, 0).resolved);
    wait_for_end();
    EXPECT_EQ(outcome().payload, "Es wurden keine Frames aufgezeichnet.");

    rtss.reset();
    rtss = publish_rtss(kGamePid + 1); // RTSS runs, but not for this game
    ASSERT_TRUE(start("spiel.exe", "Spiel", "rtss", 10, 0).resolved);
    wait_for_end();
    EXPECT_EQ(outcome().payload, "RTSS erfasst Spiel nicht. Ist das Spiel im Vordergrund und in RTSS nicht "
                                 "ausgeschlossen?");
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(log_rows(*app->db, "Benchmark").back().level, "warn");
}

TEST_F(Runner, SamplesComeOnlyFromSnapshotsThatChanged) {
    struct Case {
        const char* name;
        std::function<void(int)> loop; // what the automation loop does at each step
        std::size_t samples;
    };
    const std::vector<Case> cases{
        {"no snapshot", [](int) {}, 0},
        {"one unchanged snapshot", [](int) {}, 1},
        // a tick every second: ten in ten seconds, the first before the run
        {"a tick every second",
         [this](int sleep) {
             // The ten samples are the snapshot set before the run and the ticks after sleeps 4, 8
             // and so on to 36; the tick after sleep 40 comes when the ten seconds are already up.
             if (sleep % 4 == 0)
                 app->latest_snapshot.set(snapshot_at(1'700'000'000'000 + sleep * 250));
         },
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases have the same idle loop; what sets them apart is that an expected
        // count of 0 means no snapshot before the run.
        app->latest_snapshot.set(c.samples == 0 ? std::nullopt : std::optional(snapshot_at(1'000)));
        app->latest_processes.set({system::ProcessEntry{.pid = 7, .name = "discord.exe", .app = "Discord", .cpu = 4}});
        const int first = clock.sleeps();
        // Sleeps are handed on counted from this run's start, so each case sees them from 1 again.
        // The lambda refers to locals of the loop, which is why the run must have ended before
        // they go.
        clock.on_step([&](int sleep) { c.loop(sleep - first); });
        ASSERT_TRUE(start("", "System", "analysis", 10, 0).resolved);
        wait_for_end();
        ASSERT_EQ(outcome().name, "bench-done") << outcome().payload;
        auto run = stored().at(0);
        EXPECT_EQ(run.samples.size(), c.samples);
        EXPECT_EQ(run.apps.size(), c.samples == 0 ? 0u : 1u) << "a usage step with every sample";
        EXPECT_EQ(run.findings.empty(), c.samples == 0);
        // Leaves the store empty, so that stored().at(0) is the next case's run.
        must(bench::remove_benchmark(*app->db, run.id));
    }
}

TEST_F(Runner, ASampleAndTheConditionsFromTheSnapshot) {
    app->latest_snapshot.set(snapshot_at(5'000));
    ASSERT_TRUE(start("", "System", "analysis", 10, 0).resolved);
    wait_for_end();
    auto run = stored().at(0);
    // The snapshot stays the same for the whole run, so it is sampled once, at t = 0.
    ASSERT_EQ(run.samples.size(), 1u);
    // Memory changes from bytes to GiB: 8ull << 30 gives 8, and 6ull << 30 of graphics memory
    // gives 6.
    EXPECT_EQ(
        run.samples[0],
        (bench::Sample{
            .t = 0, .cpu = 40, .ram_gb = 8, .gpu = 97, .cpu_temp = 61.5, .gpu_temp = 70, .core = 90, .vram_gb = 6}));
    ASSERT_TRUE(run.conditions.has_value());
    EXPECT_EQ(run.conditions->os, "Windows 11 Pro");
    EXPECT_EQ(run.conditions->cpu, "Ryzen 7");
    EXPECT_EQ(run.conditions->gpu, "RTX 4070");
    EXPECT_EQ(run.conditions->driver, "551.23");
    // Only the first five of the seven programs are kept, the last with 3.3 - 0.5 × 4 = 1.3.
    EXPECT_EQ(run.conditions->background,
              (std::vector<std::string>{"Programm 0 (3.3 % CPU)", "Programm 1 (2.8 % CPU)", "Programm 2 (2.3 % CPU)",
                                        "Programm 3 (1.8 % CPU)", "Programm 4 (1.3 % CPU)"}));
    EXPECT_EQ(run.conditions->app_version, "0.12.0");
    EXPECT_EQ(run.conditions->measures, app::optimised_measure_titles());
    EXPECT_FALSE(run.profile_id.has_value());
    EXPECT_FALSE(run.profile_name.has_value());
}

TEST_F(Runner, TheActiveProfileIsLinked) {
    must(engine::start_session(*app->db, "p1", "Wettkampf", "manual"));
    ASSERT_TRUE(start("", "System", "analysis", 10, 0).resolved);
    wait_for_end();
    auto run = stored().at(0);
    EXPECT_EQ(run.profile_id, "p1");
    EXPECT_EQ(run.profile_name, "Wettkampf");
}

// mktime reads the fields in the process's time zone, so the zone has to be set before this is
// called. Years count from 1900 and months from 0, so December 2026 becomes 126 and 11; -1 leaves
// it to mktime whether summer time applies.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST_F(Runner, NamesCarryTheSourceTheGameAndTheLocalTimeOfSaving) {
    ScopedTimeZone zone(kBerlin);
    EXPECT_EQ(app::benchmark_name("analysis", "System", local_time(2026, 12, 20, 14, 5)),
              "Analyse System 20.12.2026 14:05");
    // One-digit days, months and hours are padded with a zero, and an RTSS run's name has no word
    // in front of the game.
    EXPECT_EQ(app::benchmark_name("rtss", "Spiel", local_time(2027, 1, 3, 9, 7)), "Spiel 03.01.2027 09:07");

    // saved ten seconds after the start: at 14:05
    clock.set_wall(local_time(2026, 12, 20, 14, 4) + 50s);
    // The clock starts at 14:04:50 and the 40 recording sleeps add 10 s, so saving falls on
    // 14:05:00 exactly.
    ASSERT_TRUE(start("", "System", "analysis", 10, 0).resolved);
    wait_for_end();
    auto run = stored().at(0);
    EXPECT_EQ(run.name, "Analyse System 20.12.2026 14:05");
    EXPECT_EQ(run.created_at, "2026-12-20T14:05:00+01:00");
}

// The end of the program in each phase: the run is thrown away, the log says why, nothing is stored
// and the end waits for it.
TEST_F(Runner, ARunStillGoingWhenTheProgramEndsIsDiscarded) {
    struct Case {
        const char* phase;
        std::uint32_t delay;
        int hold_at;
    };
    for (const Case& c : {Case{"waiting", 5, 3}, Case{"recording", 0, 3}}) {
        SCOPED_TRACE(c.phase);
        // A separate app for each case, as one that has ended takes no new run, while the
        // fixture's app is still needed for the clean-up.
        auto app_state = std::make_shared<app::App>(must(store::open_database(":memory:", clock)),
                                                    engine::new_engine("vokt-helper.exe", {}), data_dir.path(),
                                                    "/opt/pelvaro", std::nullopt);
        FakeShell own;
        own.handle.manage(app_state);
        rtss_game();
        // rtss_game fills the process list of the fixture's app, so the list is copied to the app
        // under test.
        app_state->latest_processes.set(app->latest_processes.get());
        clock.hold_at(clock.sleeps() + c.hold_at);
        ASSERT_TRUE(app::start_benchmark(own.handle, "spiel.exe", "Spiel", "rtss", 60, c.delay).has_value());
        ASSERT_TRUE(clock.wait_held());

        std::atomic<bool> ended{false};
        // end_app blocks until the run is over, and the run is held until the test releases it, so
        // the end needs a thread of its own.
        std::thread end([&] {
            app::end_app(own.handle); // the shell's exit hook
            ended = true;
        });
        // the end waits for the run, which is held
        while (!app_state->ending)
            std::this_thread::yield();
        // `ending` is set by now but the run is still held, so an end that had already returned
        // would not have waited for it.
        EXPECT_FALSE(ended);
        clock.release();
        end.join();

        EXPECT_TRUE(must(bench::load_benchmarks(*app_state->db)).empty());
        EXPECT_FALSE(app_state->bench_run.get().has_value());
        auto rows = log_rows(*app_state->db, "Benchmark");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().level, "warn");
        EXPECT_EQ(rows.back().message, kRunDiscardedAtExit);
        auto refused = app::start_benchmark(own.handle, "", "System", "analysis", 10, 0);
        ASSERT_FALSE(refused.has_value()) << "no new run once the end began";
        rtss.reset();
    }
}

TEST_F(Runner, TheTopProgramsAndTheOptimisedMeasures) {
    // 3.45f lies just above 3.45 and so rounds up to 3.5; a whole number keeps its one decimal.
    EXPECT_EQ(app::format_top_program({.app = "Discord", .cpu = 3.45f}), "Discord (3.5 % CPU)");
    EXPECT_EQ(app::format_top_program({.app = "Steam", .cpu = 0}), "Steam (0.0 % CPU)");
    // the fresh machine is not optimised; every title listed is one of the catalogue's, in its order
    auto titles = app::optimised_measure_titles();
    // The expected list asks the same question of each measure, so the comparison checks selection
    // and order; the last check makes sure that not everything counts as optimised.
    std::vector<std::string> expected;
    for (const auto& measure : system::measure_catalogue())
        if (app::measure_reads_optimised(measure))
            expected.emplace_back(measure.title);
    EXPECT_EQ(titles, expected);
    EXPECT_LT(titles.size(), system::measure_catalogue().size());
}

} // namespace
} // namespace pelvaro::test
