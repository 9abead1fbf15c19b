// A benchmark run's own cost. The recording: a one-hour RTSS run at 300 frames per second on a
// clock that the run's sleeps move at once; at each sleep the world takes its step (75 new frames
// in the machine's RTSS memory, and every fourth step a new snapshot and process list, as the
// loop keeps them). The run thread's CPU time between two sleeps is one step's cost; the world's
// own step is not counted. Memory per frame is the heap's growth over the recording divided by the
// frames recorded. The saving: its four parts on a million frames and an hour of samples.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <random>

#include "app/bench/benchmark_runner.hpp"
#include "app/bench/benchmark_start.hpp"
#include "core/bench/benchmark_store.hpp"
#include "core/bench/frame_stats.hpp"
#include "core/bench/usage.hpp"
#include "core/store/log.hpp"
#include "pelvaro/sim/sim_machine.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/fake_rtss.hpp"

namespace {

using namespace pelvaro;
using namespace std::chrono_literals;

// The hour is both the length of the recorded run and, at one sample a second, the number of
// samples the saving benchmarks use.
constexpr std::uint32_t kSeconds = 3600;
constexpr int kFramesPerStep = 75; // 300 fps in steps of 250 ms
// 75 frames of 3333 µs fill 249,975 µs, just under the 250 ms one step stands for.
constexpr std::uint32_t kFrameMicros = 3333;
constexpr std::uint32_t kGamePid = 4242;
constexpr std::size_t kProcesses = 150;
constexpr std::size_t kSavingFrames = 1'000'000;

// This clock counts the calling thread alone, so two readings may only be subtracted when the same
// thread took both.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The steady clock has no fixed zero, so only differences between two readings mean anything.
double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The figure covers the whole process, not one thread. Whatever else allocates during the
// recording is therefore counted too, unless it is cleared before the reading.
double heap_bytes() {
    return static_cast<double>(mallinfo2().uordblks);
}

// Entry 0 is the game under pid 1000; the recording overwrites that pid with kGamePid. The other
// names repeat after 60, so several pids share one program and usage has to be grouped. CPU
// changes with the tick and stays between 0 and 3: entry 2 at tick 1 gives (14 + 1) % 13 = 2,
// divided by 4 is 0.5.
std::vector<system::ProcessEntry> process_list(std::uint64_t tick) {
    std::vector<system::ProcessEntry> out;
    for (std::size_t i = 0; i < kProcesses; ++i)
        out.push_back(system::ProcessEntry{
            .pid = static_cast<std::uint32_t>(1000 + i),
            .name = i == 0 ? "spiel.exe" : "prozess" + std::to_string(i % 60) + ".exe",
            .app = i == 0 ? "Spiel" : "Programm " + std::to_string(i % 60),
            .cpu = static_cast<float>((i * 7 + tick) % 13) / 4.0f,
            .memory = (50ull + i) << 20,
        });
    return out;
}

system::Snapshot snapshot(std::int64_t at) {
    system::Snapshot snap;
    snap.at = at;
    snap.os = "Windows 11 Pro";
    snap.cpu = system::CpuInfo{.name = "Ryzen 7", .usage = 40, .busiest_core = 90, .temperature = 61.5};
    snap.gpus = {
        system::GpuInfo{.name = "RTX 4070", .usage = 97, .memory_used = 6ull << 30, .memory_total = 12ull << 30}};
    snap.memory_used = 8ull << 30;
    snap.memory_total = 32ull << 30;
    for (int i = 0; i < 10; ++i)
        snap.top.push_back(system::ProcessGroup{.app = "Programm " + std::to_string(i), .cpu = 2});
    return snap;
}

// What the run's sleeps measure: the thread's CPU time per step and the heap per frame.
class MeasuringClock final : public base::Clock {
public:
    base::WallTime wall_now() const override { return std::chrono::system_clock::now(); }
    // Returns the simulated time, which moves only in sleep_for. The lock keeps a reader from
    // seeing it while a sleep is changing it.
    base::MonoTime mono_now() const override {
        std::lock_guard lock(mutex_);
        return mono_;
    }
    // Instead of waiting, a sleep closes the step before it, moves the simulated time, lets the
    // world act and opens the next step. The sums hold for one sleeping thread, because left_ and
    // entered are readings of that thread's own CPU clock.
    void sleep_for(std::chrono::milliseconds duration) const override {
        const double entered = thread_cpu_ms();
        std::lock_guard lock(mutex_);
        // left_ stays at -1 until the first sleep has ended. That sleep has no step before it, so
        // it only sets the starting point and the world sees steps == 0.
        if (left_ >= 0) {
            step_cpu_ms += entered - left_;
            ++steps;
        }
        mono_ += duration;
        // The world runs while mutex_ is held. It must not call mono_now or sleep_for on this
        // clock, since the mutex is not recursive.
        if (world)
            world(steps);
        last_sleep_wall_ms = wall_ms();
        // Taken last, after the world's work, so that work falls between entered and left_ and is
        // in no step's cost.
        left_ = thread_cpu_ms();
    }

    std::function<void(int steps)> world;
    // The figures are mutable because the Clock interface makes sleep_for const. They are read
    // without the lock, so only once the run's thread is done.
    mutable double step_cpu_ms = 0;
    mutable int steps = 0;
    mutable double last_sleep_wall_ms = 0;

private:
    mutable std::mutex mutex_;
    mutable base::MonoTime mono_{};
    mutable double left_ = -1;
};

// The process id in the name keeps two benchmark processes apart. Leftovers under the same name
// are deleted first, and the caller removes the folder at the end.
std::filesystem::path bench_folder(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / fmt::format("pelvaro-{}-{}", name, ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data");
    return dir;
}

void BM_RecordingAt300Fps(benchmark::State& state) {
    const auto dir = bench_folder("bench-run");
    auto machine = platform::sim::SimMachine::open(dir / "sim").value();
    platform::use_machine(machine);
    double core_pct = 0, step_us = 0, bytes_per_frame = 0, peak_bytes_per_frame = 0, saving_ms = 0;
    int run_number = 0;
    for (auto _ : state) {
        // Declared before the database and the app, so it is destroyed after both.
        MeasuringClock clock;
        // Each iteration gets a file of its own, pelvaro-0.db and then pelvaro-1.db. The check for
        // exactly one stored run further down depends on that.
        auto db = store::open_database(dir / "data" / fmt::format("pelvaro-{}.db", run_number++), clock);
        if (!db) {
            state.SkipWithError("no database");
            // Leaves the loop instead of returning, so the machine is still unset and the folder
            // removed below.
            break;
        }
        auto app = std::make_shared<app::App>(std::move(*db), engine::new_engine("vokt-helper.exe", {}), dir / "data",
                                              dir / "program", std::nullopt);
        test::FakeShell shell;
        shell.handle.manage(app);
        app->latest_processes.set(process_list(0));
        app->latest_snapshot.set(snapshot(1));
        test::FakeRtss rtss(machine->shared_memory().posix_name(system::kRtssMemoryName), kGamePid);
        // The game takes the pid that the fake RTSS memory was created with, so the process list
        // and the frame source speak of the same process.
        app->latest_processes.set([] {
            auto list = process_list(0);
            list[0].pid = kGamePid;
            return list;
        }());

        double heap_at_start = 0;
        double worst = 0, latest = 0;
        // Must be set before the run starts, because the run's first sleep already calls it. It
        // refers to locals of this iteration, so the run has to be over before they go out of
        // scope.
        clock.world = [&](int steps) {
            rtss.frames(kFramesPerStep, kFrameMicros);
            // Four steps of 250 ms make one second. Step 0 counts as well, so the run has a fresh
            // snapshot from its first sleep on.
            if (steps % 4 == 0) {
                // The start snapshot has time 1, so 2 + steps gives every later one a newer time.
                app->latest_snapshot.set(snapshot(2 + steps));
                auto list = process_list(static_cast<std::uint64_t>(steps));
                list[0].pid = kGamePid;
                app->latest_processes.set(std::move(list));
            }
            {
                const std::scoped_lock lock(test::shell_lock()); // the fake windows keep what they got
                // Without this the emitted events and the log would pile up in the heap and be
                // counted as memory per frame.
                shell.windows.emitted.clear();
                shell.log.clear();
            }
            if (steps == 0)
                heap_at_start = heap_bytes();
            else if (steps > 4) {
                // Step 8 stands for 8 * 75 = 600 frames. The first four steps are passed over
                // because with so few frames any fixed allocation would dominate the quotient and
                // set the peak.
                double frames = static_cast<double>(steps) * kFramesPerStep;
                latest = (heap_bytes() - heap_at_start) / frames;
                worst = std::max(worst, latest);
            }
        };
        if (!app::start_benchmark(shell.handle, "spiel.exe", "Spiel", "rtss", kSeconds, 0)) {
            state.SkipWithError("the run did not start");
            break;
        }
        // Returns once the run's thread has finished recording and saving, which makes the clock's
        // figures final. The hour is a limit in real time, while the recorded hour passes in
        // simulated time.
        app->bench_threads.wait_idle(std::chrono::hours(1));
        const double ended = wall_ms();
        const auto steps = static_cast<double>(clock.steps);
        // Every step stands for 250 ms of one core. With 14,400 steps and 720 ms of CPU time that
        // is 720 / 3,600,000 * 100 = 0.02 % of a core, and 50 µs a step.
        core_pct = clock.step_cpu_ms / (steps * 250) * 100;
        step_us = clock.step_cpu_ms / steps * 1000;
        bytes_per_frame = latest; // at the last step of the recording

        peak_bytes_per_frame = worst;
        // The time from the last sleep to the end of the thread is what the run spends after its
        // recording, so this is wall time and not CPU time.
        saving_ms = ended - clock.last_sleep_wall_ms;
        auto runs = bench::load_benchmarks(*app->db);
        if (!runs || runs->size() != 1) {
            // The run's thread hands no error back here, so the first log row returned serves as
            // the message, with a fixed text when the log is empty or cannot be read.
            auto rows = store::query_log(*app->db, std::nullopt, "", 5);
            state.SkipWithError(rows && !rows->empty() ? rows->front().message.c_str() : "the run was not stored");
            break;
        }
        app::end_runs_for_exit(*app, 10s);
    }
    // The variables are overwritten in each iteration, so the counters show the last one and not
    // an average.
    state.counters["core_pct"] = core_pct;
    state.counters["step_us"] = step_us;
    state.counters["bytes_per_frame"] = bytes_per_frame;
    state.counters["peak_bytes_per_frame"] = peak_bytes_per_frame;
    state.counters["saving_ms"] = saving_ms;
    // Unset before the machine's folder is deleted, so nothing later in the process reaches this
    // machine.
    platform::use_machine(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecordingAt300Fps)->Iterations(2)->Unit(benchmark::kMillisecond);

// Frame times around 3.3 ms with a few long frames.
const std::vector<double>& million_frames() {
    static const std::vector<double> frames = [] {
        std::vector<double> out(kSavingFrames);
        // The fixed seed gives the same frames in every run, which keeps results comparable.
        std::mt19937 random(42);
        std::normal_distribution<double> ms(3.3, 0.4);
        std::uniform_int_distribution<int> spike(0, 499);
        // One frame in 500 on average, about 2,000 of the million, lands near 23.3 ms.
        for (auto& f : out)
            f = spike(random) == 0 ? 20 + ms(random) : ms(random);
        return out;
    }();
    return frames;
}

// An hour of samples, one a second, with the usage of 150 processes in each.
struct HourOfUsage {
    std::vector<bench::Sample> samples;
    bench::UsageTracker tracker;
    bench::MemoryTotals totals{.ram_total = 32, .vram_total = 12};
};
// Built on the first call and then shared, so all the saving benchmarks work on the same hour.
const HourOfUsage& hour_of_usage() {
    static const HourOfUsage hour = [] {
        HourOfUsage h;
        const std::vector<std::string> games{"spiel.exe"};
        // t is also the tick of the process list, so the CPU figures differ from second to second
        // and averages and peaks are not the same.
        for (std::uint64_t t = 0; t < kSeconds; ++t) {
            h.samples.push_back(bench::Sample{.t = static_cast<double>(t),
                                              .cpu = 40,
                                              .ram_gb = 8,
                                              .gpu = 97,
                                              .cpu_temp = 61.5,
                                              .gpu_temp = 70,
                                              .core = 90,
                                              .vram_gb = 6});
            bench::track_usage(h.tracker, process_list(t), games);
        }
        return h;
    }();
    return hour;
}

void BM_SavingFrameStats(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::frame_stats(million_frames()));
}
BENCHMARK(BM_SavingFrameStats)->Unit(benchmark::kMillisecond);

// The tracker is const, so every iteration closes the same hour of usage.
void BM_SavingUsage(benchmark::State& state) {
    const auto& hour = hour_of_usage();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::finish_usage(hour.tracker));
}
BENCHMARK(BM_SavingUsage)->Unit(benchmark::kMillisecond);

void BM_SavingFindings(benchmark::State& state) {
    const auto& hour = hour_of_usage();
    // Worked out before the loop, because finishing the usage has a benchmark of its own.
    const auto apps = bench::finish_usage(hour.tracker);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::derive_findings(hour.samples, apps, hour.totals, true));
}
BENCHMARK(BM_SavingFindings)->Unit(benchmark::kMillisecond);

void BM_SavingStore(benchmark::State& state) {
    const auto dir = bench_folder("bench-save");
    auto db = store::open_database(dir / "data" / "pelvaro.db");
    if (!db) {
        state.SkipWithError("no database");
        return;
    }
    const auto& hour = hour_of_usage();
    // Everything but the id is prepared outside the loop, so only the insert is timed. The stats
    // are dereferenced unchecked, which relies on the frame list not being empty.
    bench::Benchmark record{.name = "Spiel 20.12.2026 14:05",
                            .created_at = "2026-12-20T14:05:00+01:00",
                            .game = "Spiel",
                            .source = "rtss",
                            .duration = kSeconds,
                            .stats = *bench::frame_stats(million_frames()),
                            .samples = hour.samples,
                            .conditions = bench::Conditions{.os = "Windows 11 Pro", .app_version = "0.12.0"},
                            .apps = bench::finish_usage(hour.tracker)};
    record.findings = bench::derive_findings(hour.samples, record.apps, hour.totals, true);
    int n = 0;
    for (auto _ : state) {
        // A new id for each iteration, lauf-0, lauf-1 and so on, so no insert meets a record
        // already stored under its id. The database grows as the loop goes on.
        record.id = fmt::format("lauf-{}", n++);
        if (!bench::insert_benchmark(**db, record, million_frames()))
            state.SkipWithError("not stored");
    }
    // Closes the database before the folder that holds its file is deleted.
    db->reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SavingStore)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
