// The answer of list_benchmarks with 100 stored one-hour runs, as the benchmarks page asks for it:
// every row read from the database, checked and written again as the JSON text the page receives.
// The runs are stored as the test host's control route stores them (3600 samples each, frames at
// 144 fps); MB/s counts the bytes of that text.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/bench/benchmark_store.hpp"
#include "temp_database.hpp"

namespace {

using namespace pelvaro;

constexpr int kRuns = 100;
constexpr int kSeconds = 3600;
// With the hour above this makes 144 * 3600 = 518,400 frames for each run.
constexpr double kFps = 144;

// One reading per second, at full double precision as the program writes it.
std::vector<bench::Sample> samples(std::mt19937& random) {
    // The generator comes in by reference and moves on with each call, so every run gets different
    // samples.
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<bench::Sample> out;
    out.reserve(kSeconds);
    for (int t = 0; t < kSeconds; ++t) {
        // CPU, CPU temperature and busiest core share one load, so they rise and fall together: a
        // load of 0.5 gives 42.5, 66 and 75. The other readings are drawn independently.
        double load = unit(random);
        // The random fraction gives the times many decimal places, so writing them as text costs
        // what real readings cost.
        out.push_back({.t = t + 0.25 + unit(random) / 100,
                       .cpu = 30 + 25 * load,
                       .ram_gb = 11 + unit(random),
                       .gpu = 85 + 10 * unit(random),
                       .cpu_temp = 62 + 8 * load,
                       .gpu_temp = 70 + 5 * unit(random),
                       .core = 60 + 30 * load,
                       .vram_gb = 6 + unit(random) / 2});
    }
    return out;
}

std::vector<bench::AppUsage> apps() {
    // The columns are the app, its exe and its class, in the order the loop below reads them.
    const char* names[][3] = {
        {"Nachtfahrt", "Nachtfahrt.exe", "game"}, {"Desktop-Fenster-Manager", "dwm.exe", "protected"},
        {"Browser", "browser.exe", "known"},      {"Sprachchat", "voicechat.exe", "known"},
        {"Launcher", "launcher.exe", "known"},    {"Cloud-Speicher", "cloudsync.exe", "unknown"},
        {"Updater", "updater.exe", "unknown"},    {"Windows-Explorer", "explorer.exe", "protected"}};
    std::vector<bench::AppUsage> out;
    // The index is unsigned and memory falls by 100 MiB a row, from an average of 900 down to 200
    // for the eighth. An eleventh row would take 900 - 1000 and wrap to a huge value.
    for (std::uint64_t i = 0; i < std::size(names); ++i)
        out.push_back({.app = names[i][0],
                       .exe = names[i][1],
                       .program_class = names[i][2],
                       .cpu_avg = 8.0 / static_cast<double>(i + 1),
                       .cpu_max = 20.0 / static_cast<double>(i + 1),
                       .memory_avg = (900 - i * 100) << 20,
                       .memory_max = (1000 - i * 100) << 20,
                       .processes = 1 + i % 3});
    return out;
}

bench::Benchmark run(int i, std::mt19937& random) {
    // Eight runs share a day, an hour apart, so no two have the same time. Run 99 falls on day 10
    // + 12 = 22 at hour 10 + 3 = 13. Both numbers keep two digits for all 100 runs, so the
    // timestamp needs no padding.
    auto day = std::to_string(10 + i / 8);
    auto hour = std::to_string(10 + i % 8);
    // The stats are fixed values and not computed from the frames, which keeps the setup short;
    // only the frame count follows from the constants.
    bench::Benchmark b{.id = "run-" + std::to_string(i),
                       .name = "Nachtfahrt " + day + ".12.2026 " + hour + ":00",
                       .created_at = "2026-12-" + day + "T" + hour + ":00:00Z",
                       .game = "Nachtfahrt",
                       .source = "rtss",
                       .duration = kSeconds,
                       .stats = {.frames = static_cast<std::uint64_t>(kFps * kSeconds),
                                 .avg_fps = 143.87,
                                 .low1 = 131.2,
                                 .low01 = 129.9,
                                 .min_fps = 127.4,
                                 .max_fps = 157.6,
                                 .frametime_avg = 6.95,
                                 .frametime_p99 = 7.3,
                                 .longest = 7.31},
                       .samples = samples(random),
                       .conditions = bench::Conditions{.os = "Windows 11 Pro 24H2",
                                                       .cpu = "Simulierte CPU mit 8 Kernen",
                                                       .gpu = "Simulierte Grafikkarte",
                                                       .driver = "32.0.15.6094",
                                                       .power_plan = "Höchstleistung",
                                                       .measures = {"Spielmodus", "Hardwarebeschleunigte GPU-Planung"},
                                                       .background = {"Browser (4,1 % CPU)", "Sprachchat (1,9 % CPU)"},
                                                       .app_version = "0.12.0"},
                       .apps = apps(),
                       .findings = {{"warn", "Browser belegt CPU", "Im Schnitt 8,0 % CPU während der Messung."},
                                    {"ok", "Genug freier Arbeitsspeicher", "Der RAM lag nie über 75 %."}}};
    // Two runs of three carry a profile, so the list holds records with and without one: runs 0
    // and 1 have it, run 2 does not. The profiles repeat after four.
    if (i % 3 != 2) {
        b.profile_id = "profil-" + std::to_string(i % 4);
        b.profile_name = "Profil " + std::to_string(i % 4);
    }
    return b;
}

// Frame times at a steady rate wavering by a tenth, as the control route stores them.
std::vector<double> frames() {
    auto count = static_cast<std::size_t>(kFps * kSeconds);
    std::vector<double> out;
    out.reserve(count);
    // The factor climbs from 0.95 to 1.05 over seven frames and starts again, so the times run
    // from about 6.60 to 7.29 ms around 6.94.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(1000.0 / kFps * (1.0 + 0.1 * static_cast<double>(i % 7) / 6.0 - 0.05));
    return out;
}

void BM_ListBenchmarks(benchmark::State& state) {
    perf::TempDatabase db("bench-list");
    if (db.get() == nullptr) {
        state.SkipWithError("no database");
        return;
    }
    // One seeded generator serves all the runs, so the stored data is the same each time the
    // benchmark is started.
    std::mt19937 random(42);
    // All runs store the same frame times, so they are generated once.
    auto frame_times = frames();
    for (int i = 0; i < kRuns; ++i) {
        if (!bench::insert_benchmark(*db.get(), run(i, random), frame_times)) {
            state.SkipWithError("not stored");
            return;
        }
    }
    // Lives outside the loop because the rate and the size are worked out after it. The database
    // does not change in between, so the last text's size holds for every iteration.
    std::size_t bytes = 0;
    for (auto _ : state) {
        // what list_benchmarks answers and the shell writes as the answer's body
        auto list = bench::load_benchmark_list(*db.get());
        if (!list) {
            state.SkipWithError("not listed");
            return;
        }
        // Part of the timed work, as the page waits for the text and not for the loaded list.
        auto text = base::json::write_compact(*list);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// The rate is taken from wall time, so waiting for the disk counts too. At least three seconds are
// measured, because one iteration covers 100 runs of 3600 samples and is slow.
BENCHMARK(BM_ListBenchmarks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
