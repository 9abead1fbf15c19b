/*
 * Carries one benchmark run from its start delay to its stored row, on a detached thread.
 * benchmark_thread calls run_benchmark, which waits, records frame times and samples, reads the
 * capture file if there is one, and inserts the result; a failure on the way leaves through TRY
 * before the insert. The loops poll in short steps, looking at the run's stop and discard flags
 * and at app.ending, and they publish the status that bench_run keeps for the commands. Samples
 * come from latest_snapshot and latest_processes, which are filled elsewhere. The run must be
 * marked and counted before the thread begins, because the thread itself undoes both.
 */
#include "app/bench/benchmark_runner.hpp"

#include <fmt/format.h>

#include <cmath>
#include <deque>
#include <exception>
#include <system_error>

#include "app/ipc/events.hpp"
#include "core/base/file_bytes.hpp"
#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/base/uuid.hpp"
#include "core/bench/benchmark_store.hpp"
#include "core/bench/frame_stats.hpp"
#include "core/bench/frame_table.hpp"
#include "core/bench/usage.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/game_decision.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/system/measures/measures.hpp"
#include "core/system/measures/power_plans.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"
#include "core/system/processes/programs.hpp"

namespace pelvaro::app {

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::seconds;

// The factor is a double, so byte counts keep their fraction: 12884901888 bytes become 12.0 and
// half a unit stays 0.5.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

base::CoreError run_error(std::string_view text) {
    return base::message_error(text);
}

// Elapsed time, sleeping and the stored time stamps of a run come from the database's clock, so
// they share one source.
const base::Clock& run_clock(const RunRequest& run) {
    return run.app->db->clock();
}

double seconds_since(const base::Clock& clock, base::MonoTime start) {
    return duration<double>(clock.mono_now() - start).count();
}

// Cuts off the fraction: 9.9 s counts as 9, so a loop with a limit of 10 does not end before ten
// full seconds have passed.
std::int64_t whole_seconds_since(const base::Clock& clock, base::MonoTime start) {
    return duration_cast<seconds>(clock.mono_now() - start).count();
}

// The end of the program counts before the user's discard: the log tells why the run is gone.
Result<void> check_discarded(const RunRequest& run) {
    if (run.app->ending.load())
        return base::fail(run_error(kRunDiscardedAtExit));
    if (run.discard->load())
        return base::fail(run_error(kRunDiscarded));
    return {};
}

// Leaves the user's discard out. It serves the steps after the recording, where the program's end
// is the one thing that still throws the run away.
Result<void> check_ending(const RunRequest& run) {
    if (run.app->ending.load())
        return base::fail(run_error(kRunDiscardedAtExit));
    return {};
}

void publish(RunRequest& run) {
    publish_bench_status(*run.handle, *run.app, run.status);
}

// Fields without a source stay at their defaults: with no snapshot yet, the system, processor,
// graphics and background entries remain empty and the run still goes on.
bench::Conditions read_conditions(App& app) {
    bench::Conditions conditions;
    auto snapshot = app.latest_snapshot.get();
    if (snapshot) {
        conditions.os = snapshot->os;
        conditions.cpu = snapshot->cpu.name;
        // The first GPU stands for the machine, here as in sample_of, so the named card and the
        // sampled figures belong together.
        if (!snapshot->gpus.empty()) {
            conditions.gpu = snapshot->gpus.front().name;
            conditions.driver = snapshot->gpus.front().driver.value_or("");
        }
        for (const auto& group : snapshot->top) {
            // Takes the groups in the snapshot's order and stops at the limit; a shorter list is
            // taken whole.
            if (conditions.background.size() == kBackgroundPrograms)
                break;
            conditions.background.push_back(format_top_program(group));
        }
    }
    if (auto plan = system::active_power_plan())
        conditions.power_plan = system::power_plan_name(*plan).value_or("");
    conditions.measures = optimised_measure_titles();
    conditions.app_version = std::string(kBenchAppVersion);
    return conditions;
}

// Besides returning the sample, this overwrites the totals, so after a recording they describe the
// last snapshot that was sampled.
bench::Sample sample_of(const system::Snapshot& snapshot, double t, bench::MemoryTotals& totals) {
    bench::Sample sample;
    sample.t = t;
    sample.cpu = snapshot.cpu.usage;
    sample.ram_gb = static_cast<double>(snapshot.memory_used) / kGiB;
    sample.cpu_temp = snapshot.cpu.temperature;
    sample.core = snapshot.cpu.busiest_core;
    totals.ram_total = static_cast<double>(snapshot.memory_total) / kGiB;
    // Cleared first, so that a snapshot without a GPU or without its memory size does not keep the
    // figure of an earlier one.
    totals.vram_total.reset();
    if (!snapshot.gpus.empty()) {
        const auto& gpu = snapshot.gpus.front();
        // A reading the GPU does not supply leaves its sample field untouched instead of storing a
        // made-up zero here.
        if (gpu.usage)
            sample.gpu = *gpu.usage;
        if (gpu.temperature)
            sample.gpu_temp = *gpu.temperature;
        if (gpu.memory_used)
            sample.vram_gb = static_cast<double>(*gpu.memory_used) / kGiB;
        if (gpu.memory_total)
            totals.vram_total = static_cast<double>(*gpu.memory_total) / kGiB;
    }
    return sample;
}

struct Recording {
    // Grows in blocks while recording, never by copying the whole list: an hour at 300 fps stays at
    // about 8 bytes a frame.
    std::deque<double> frames;
    std::vector<bench::Sample> samples;
    bench::UsageTracker usage;
    bench::MemoryTotals totals;
    double duration = 0;
};

// With a delay of 0 the first test leaves at once and no waiting status is sent. If stop and
// discard are both set, the stop ends the wait and the first pass of record then reports the
// discard.
Result<void> wait_for_start(RunRequest& run) {
    const auto& clock = run_clock(run);
    const auto start = clock.mono_now();
    for (;;) {
        if (whole_seconds_since(clock, start) >= run.delay)
            break;
        // A capture run ignores the stop: PresentMon counts the same delay by itself, and a
        // shorter wait here would shift the samples against its frames.
        if (!run.capture && run.stop->load())
            break;
        TRY(check_discarded(run));
        run.status.elapsed = seconds_since(clock, start);
        publish(run);
        clock.sleep_for(kBenchStep);
    }
    // A stop while waiting only cuts the delay short; the recording then runs its full length.
    run.stop->store(false);
    return {};
}

// Ends when the time is up, on a stop, or when the RTSS entry disappears; these keep what was
// gathered. A discard or the program's end returns an error instead, and the recording is lost.
Result<Recording> record(RunRequest& run, std::optional<system::RtssReader>& rtss) {
    App& app = *run.app;
    const auto& clock = run_clock(run);
    Recording rec;
    std::vector<std::string> games;
    for (auto& game : engine::list_profile_games(*app.db))
        games.push_back(std::move(game.exe));
    // Added to the games of the stored profiles, so that the measured program is in the list even
    // when no profile names it.
    games.push_back(run.exe);
    // Time stamp of the snapshot sampled last. If snapshots came once a second, about four steps
    // of 250 ms would see the same one, and just the first of them would add a sample.
    std::int64_t last_snapshot = 0;

    const auto start = clock.mono_now();
    run.status.phase = "recording";
    // Until now the total was the start delay; from here progress counts from zero towards the
    // recording length.
    run.status.total = run.seconds;
    for (;;) {
        if (whole_seconds_since(clock, start) >= run.seconds)
            break;
        TRY(check_discarded(run));
        // PresentMon captures for its full timed seconds whatever happens here, so a capture run
        // is not cut short by a stop.
        if (!run.capture && run.stop->load())
            break;
        // The reader exists for the source "rtss" alone. Other sources gather samples and usage
        // here but no frames.
        if (rtss) {
            auto fresh = system::poll_rtss_frames(*rtss);
            if (!fresh)
                break; // the game's entry is gone: the game has ended
            if (!fresh->empty()) {
                double sum = 0;
                for (double frame : *fresh)
                    sum += frame;
                // Frame times are in milliseconds: 15 new frames that add up to 250 give 1000 * 15
                // / 250 = 60 fps. The test avoids a division by zero, and a step without new
                // frames keeps the previous figure.
                if (sum > 0)
                    run.status.fps = 1000.0 * static_cast<double>(fresh->size()) / sum;
                rec.frames.insert(rec.frames.end(), fresh->begin(), fresh->end());
            }
        }
        // One sample per snapshot, and a usage step with every sample.
        auto sampled = app.latest_snapshot.with([&](const std::optional<system::Snapshot>& latest) {
            if (!latest || latest->at == last_snapshot)
                return false;
            last_snapshot = latest->at;
            rec.samples.push_back(sample_of(*latest, seconds_since(clock, start), rec.totals));
            return true;
        });
        // Runs after the access to latest_snapshot has ended, so the two shared values are not
        // held at the same time.
        if (sampled)
            app.latest_processes.with([&](const std::vector<system::ProcessEntry>& processes) {
                bench::track_usage(rec.usage, processes, games);
            });
        run.status.elapsed = seconds_since(clock, start);
        run.status.frames = rec.frames.size();
        publish(run);
        clock.sleep_for(kBenchStep);
    }
    // Measured rather than taken from the request, because a stop or the end of the game makes the
    // recording shorter: a stop after 42 s of 60 stores about 42.
    rec.duration = seconds_since(clock, start);
    return rec;
}

// PresentMon ends by itself after its timed seconds; one that is late is not waited for long.
Result<void> wait_for_presentmon(RunRequest& run) {
    App& app = *run.app;
    const auto& clock = run_clock(run);
    const auto deadline = clock.mono_now() + kPresentMonWait;
    for (;;) {
        TRY(check_ending(run));
        auto processes = engine::scan_engine_processes(*app.engine);
        // Scans afresh instead of using latest_processes, so that the answer does not depend on
        // how old that list is.
        if (!system::find_program(processes, kPresentMonExe, std::nullopt))
            return {};
        // Running out of time is no failure here; read_capture decides whether there is usable
        // data. The test follows the scan, so there is at least one look even if the deadline has
        // already passed.
        if (clock.mono_now() >= deadline)
            return {};
        clock.sleep_for(kPresentMonPoll);
    }
}

// A file that cannot be read is reported as PresentMon having delivered nothing; a file that can
// be read but not parsed keeps the parser's own error.
Result<std::vector<double>> read_capture(const std::filesystem::path& capture) {
    auto bytes = base::read_file_bytes(capture);
    if (!bytes)
        return base::fail(run_error(kPresentMonNoData));
    std::error_code ec;
    // The content is already in memory, and removing the file before parsing means that a parse
    // error does not leave it behind either.
    std::filesystem::remove(capture, ec); // a file left behind does no harm
    auto table = TRY(bench::parse_frametime_csv(base::utf8_lossy(*bytes)));
    return std::move(table.frames);
}

} // namespace

void publish_bench_status(AppHandle& handle, App& app, const BenchStatus& status) {
    // The shared copy is updated before the event goes out, so a window that asks for the status
    // on receiving it does not get an older one. When no run is marked, the event is still sent.
    app.bench_run.with([&](BenchRun& run) {
        if (run)
            run->status = status;
    });
    send_bench_status(handle, write_json(status));
}

bool measure_reads_optimised(const system::MeasureDef& measure) {
    auto reading = system::read_measure(measure.id);
    return reading && !reading->unavailable && system::is_measure_optimized(measure.id, reading->value);
}

std::vector<std::string> optimised_measure_titles() {
    std::vector<std::string> titles;
    for (const auto& measure : system::measure_catalogue())
        if (measure_reads_optimised(measure))
            titles.emplace_back(measure.title);
    return titles;
}

std::string format_top_program(const system::ProcessGroup& group) {
    return fmt::format("{} ({:.1f} % CPU)", group.app, group.cpu);
}

std::string benchmark_name(std::string_view source, std::string_view game, base::WallTime at) {
    return fmt::format("{}{} {}", source == "analysis" ? "Analyse " : "", game,
                       base::format_local(at, "%d.%m.%Y %H:%M"));
}

// The order matters: attaching comes after the delay, conditions are read before the recording
// loads the machine, and the insert is the last step that can fail.
Result<bench::Benchmark> run_benchmark(RunRequest& run) {
    App& app = *run.app;
    const auto& clock = run_clock(run);

    TRY(wait_for_start(run));
    // Attached after the delay, so RTSS has to know the game when the recording begins, not when
    // the run is requested.
    std::optional<system::RtssReader> rtss;
    if (run.source == "rtss") {
        rtss = system::attach_rtss(run.pid);
        if (!rtss)
            return base::fail(run_error(fmt::format(
                "RTSS erfasst {} nicht. Ist das Spiel im Vordergrund und in RTSS nicht ausgeschlossen?", run.game)));
    }
    auto conditions = read_conditions(app);
    auto rec = TRY(record(run, rtss));
    std::vector<double> frames(rec.frames.begin(), rec.frames.end());
    // Swapping with an empty deque gives its blocks back now; clear() need not do so. An hour at
    // 300 fps is 1,080,000 frames, about 8.6 MB that would otherwise be held twice.
    std::deque<double>().swap(rec.frames);

    run.status.phase = "saving";
    publish(run);
    if (run.capture) {
        TRY(wait_for_presentmon(run));
        // Takes the place of the recorded list, which is empty for a capture run.
        frames = TRY(read_capture(*run.capture));
    }

    bench::Benchmark benchmark;
    // The profile is the one active when saving, not when the run began. Without a session the
    // profile fields stay unset.
    if (auto session = TRY(engine::active_session(*app.db))) {
        benchmark.profile_id = session->profile_id;
        benchmark.profile_name = session->profile_name;
    }
    // Must come before derive_findings, which reads the finished usage list.
    benchmark.apps = bench::finish_usage(rec.usage);
    // The last argument says whether a game process was found at the start; an analysis may run
    // without one.
    benchmark.findings = bench::derive_findings(rec.samples, benchmark.apps, rec.totals, run.pid != 0);
    benchmark.id = base::new_uuid_v4();
    benchmark.name = benchmark_name(run.source, run.game, clock.wall_now());
    benchmark.created_at = base::now_rfc3339(clock);
    benchmark.game = run.game;
    benchmark.source = run.source;
    benchmark.duration = rec.duration;
    // An analysis has no frame times and gets no figures. For the other sources a failure of
    // frame_stats ends the run with nothing stored.
    if (run.source != "analysis")
        benchmark.stats = TRY(bench::frame_stats(frames));
    else
        frames.clear();
    // Moved this late because derive_findings above still reads the samples.
    benchmark.samples = std::move(rec.samples);
    benchmark.conditions = std::move(conditions);

    // The store is one statement: what ends the program now finds the run either whole or not at all.
    TRY(check_ending(run));
    TRY(bench::insert_benchmark(*app.db, benchmark, frames));
    rtss.reset();
    return benchmark;
}

void benchmark_thread(RunRequest run) {
    // Declared first, so it is destroyed after the other locals: the thread counts as running
    // until its log row and event are done. The reference to the App stays valid because the
    // parameter `run` outlives it.
    struct Ended {
        App& app;
        ~Ended() { app.bench_threads.end(); }
    } ended{*run.app};
    App& app = *run.app;
    // Stands until run_benchmark returns. An exception skips the assignment, so this message is
    // what gets reported.
    Result<bench::Benchmark> result = base::fail(run_error("Die Messung ist unerwartet abgebrochen."));
    try {
        result = run_benchmark(run);
    } catch (const std::exception&) {
        // kept as the failure above: the run must still end as idle
    }
    // Back to idle before the outcome is sent, so that a window reacting to it with a new start is
    // not refused as already running.
    app.bench_run.set(std::nullopt);
    if (!result) {
        const auto text = base::format_core_error(result.error());
        store::log_warn(*app.db, kBenchArea, text);
        send_bench_error(*run.handle, text);
        return;
    }
    store::log_info(*app.db, kBenchArea, fmt::format("„{}“ gespeichert.", result->name));
    send_bench_done(*run.handle, bench::write_json(*result));
}

bool end_runs_for_exit(App& app, std::chrono::milliseconds timeout) {
    // Under the run's lock, so that a start either sees the end or is counted before it is waited for.
    app.bench_run.with([&](BenchRun&) { app.ending = true; });
    // Waited for outside the access to bench_run: the run's thread needs it to publish and to
    // return to idle, and would be blocked for the whole timeout.
    return app.bench_threads.wait_idle(timeout);
}

} // namespace pelvaro::app
