#pragma once

// One benchmark run on a thread of its own: the start delay, the recording of frame times,
// samples and program usage, and the stored result, reported as events to every window.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "app/state/bench_run.hpp"
#include "core/bench/benchmark.hpp"
#include "core/system/measures/measure_catalogue.hpp"
#include "core/system/monitor/system_monitor.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kBenchArea = "Benchmark";
inline constexpr std::chrono::milliseconds kBenchStep{250};
inline constexpr std::chrono::seconds kPresentMonWait{20};
inline constexpr std::chrono::milliseconds kPresentMonPoll{500};
inline constexpr std::size_t kBackgroundPrograms = 5;
inline constexpr std::string_view kBenchAppVersion = "0.12.0";
inline constexpr std::string_view kPresentMonExe = "PresentMon_x64.exe";

inline constexpr std::string_view kRunDiscarded = "Die Messung wurde verworfen.";
inline constexpr std::string_view kRunDiscardedAtExit = "Die Messung wurde verworfen, weil Pelvaro beendet wurde.";
inline constexpr std::string_view kPresentMonNoData = "PresentMon hat keine Daten geliefert.";

// What the run's thread owns from its start.
struct RunRequest {
    AppHandle* handle = nullptr; // outlives the run: the program ends only after its runs
    std::shared_ptr<App> app;
    BenchStatus status;
    SharedFlag stop;
    SharedFlag discard;
    std::string exe;
    std::string game;
    std::string source;
    std::uint32_t seconds = 0;
    std::uint32_t delay = 0;
    std::uint32_t pid = 0;                        // 0: no game process was found
    std::optional<std::filesystem::path> capture; // the PresentMon file; only for "presentmon"
};

// Waits, records and saves; the returned benchmark is stored.
Result<bench::Benchmark> run_benchmark(RunRequest& run);

// The thread body: the run, then back to idle, then the log row and "bench-done" or "bench-error".
void benchmark_thread(RunRequest run);

// Keeps the status in App.bench_run while a run is active and sends it as "bench-status".
void publish_bench_status(AppHandle& handle, App& app, const BenchStatus& status);

// Readable, available here and at its recommended value; a measure that cannot be read is not.
bool measure_reads_optimised(const system::MeasureDef& measure);
// The titles of the optimised measures, in catalogue order.
std::vector<std::string> optimised_measure_titles();
// "Discord (3.5 % CPU)".
std::string format_top_program(const system::ProcessGroup& group);

// "Analyse System 20.12.2026 14:05", "Spiel 03.01.2027 09:07": in local time.
std::string benchmark_name(std::string_view source, std::string_view game, base::WallTime at);

// At the program's end: a run still going is thrown away (its thread sees the discard within one
// step and stores nothing) and the end waits for its thread, at most the timeout. True when no run
// thread is left.
bool end_runs_for_exit(App& app, std::chrono::milliseconds timeout);

} // namespace pelvaro::app
