// A one-hour recording, about a million frames: its figures, its chart, and storing and reading
// back its frames blob in a database on disk.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/bench/benchmark_store.hpp"
#include "core/bench/frame_stats.hpp"
#include "temp_database.hpp"

namespace {

using namespace pelvaro;

constexpr std::size_t kFrames = 1'000'000;

// Frame times around 7 ms with a few long frames, in recording order.
const std::vector<double>& hour_of_frames() {
    // Generated once and shared by all four benchmarks; the fixed seed makes the frames the same
    // in each run.
    static const std::vector<double> frames = [] {
        std::vector<double> out(kFrames);
        std::mt19937 random(42);
        std::normal_distribution<double> ms(7, 0.8);
        std::uniform_int_distribution<int> spike(0, 499);
        // One frame in 500 on average, about 2,000 in all, lands near 42 ms.
        for (auto& f : out)
            f = spike(random) == 0 ? 35 + ms(random) : ms(random);
        return out;
    }();
    return frames;
}

// Samples, apps and findings keep their defaults, so the frames are the bulk of what is stored.
// The stats are dereferenced unchecked, which holds as long as the frame list is not empty.
bench::Benchmark record(std::string id) {
    return bench::Benchmark{.id = std::move(id),
                            .name = "Stunde",
                            .created_at = "2024-05-01T20:00:00+02:00",
                            .game = "Spiel",
                            .source = "presentmon",
                            .duration = 3600,
                            .stats = *bench::frame_stats(hour_of_frames())};
}

void BM_FrameStats(benchmark::State& state) {
    const auto& frames = hour_of_frames();
    for (auto _ : state) {
        auto stats = bench::frame_stats(frames);
        benchmark::DoNotOptimize(stats);
    }
    state.counters["frames"] = static_cast<double>(frames.size());
}

void BM_ChartPoints(benchmark::State& state) {
    // The frames go through the stored form and back first, so the chart is built from values as a
    // saved run would deliver them.
    auto frames = bench::decode_frames(bench::encode_frames(hour_of_frames()));
    for (auto _ : state) {
        auto points = bench::chart_points(frames);
        benchmark::DoNotOptimize(points);
    }
    state.counters["frames"] = static_cast<double>(frames.size());
}

void BM_InsertBenchmark(benchmark::State& state) {
    perf::TempDatabase db("bench-store");
    if (db.get() == nullptr) {
        state.SkipWithError("no database");
        return;
    }
    // Built outside the loop, since it computes the stats of a million frames.
    auto run = record("stunde");
    for (auto _ : state) {
        if (!bench::insert_benchmark(*db.get(), run, hour_of_frames())) {
            state.SkipWithError("not stored");
            return;
        }
        // Every iteration inserts the same id, so the record has to go before the next insert. The
        // removal is kept out of the measured time.
        state.PauseTiming();
        (void)bench::remove_benchmark(*db.get(), run.id);
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(kFrames);
}

void BM_LoadBenchmarkFrames(benchmark::State& state) {
    perf::TempDatabase db("bench-store");
    auto run = record("stunde");
    // The record is stored once before the loop; only reading it is timed.
    if (db.get() == nullptr || !bench::insert_benchmark(*db.get(), run, hour_of_frames())) {
        state.SkipWithError("not stored");
        return;
    }
    for (auto _ : state) {
        auto frames = bench::load_benchmark_frames(*db.get(), run.id);
        // The count is compared too, so a blob that comes back short ends the benchmark instead of
        // passing as a fast read.
        if (!frames || frames->size() != kFrames) {
            state.SkipWithError("not read back");
            return;
        }
        benchmark::DoNotOptimize(frames);
    }
    state.counters["frames"] = static_cast<double>(kFrames);
}

BENCHMARK(BM_FrameStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertBenchmark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBenchmarkFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
