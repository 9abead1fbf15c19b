// One snapshot of this machine as the automation loop takes it on every tick, with the real ports:
// /proc for processes and CPU figures, the simulated machine for the registry and the system folder.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/system/monitor/system_monitor.hpp"
#include "pelvaro/sim/sim_machine.hpp"

namespace {

using namespace pelvaro;

constexpr std::chrono::milliseconds kTick{1000};

double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void BM_TakeSnapshot(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "pelvaro-bench-sim";
    auto machine = platform::sim::SimMachine::open(dir).value();
    platform::use_machine(machine);
    auto monitor = system::open_system_monitor();
    system::take_snapshot(monitor, {}); // display names cached, as in steady use

    // every 15th snapshot also reads the volumes; whole rounds of 15 weigh that in fairly. Between
    // two snapshots the tick's pause, as the loop sleeps it: the table reads again only what may
    // have changed meanwhile, so snapshots back to back would flatter it. Sleeping costs no CPU.
    std::size_t processes = 0;
    double wall_ms = 0;
    double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        auto wall_start = std::chrono::steady_clock::now();
        auto [snapshot, list] = system::take_snapshot(monitor, {"RainbowSix.exe"});
        wall_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count();
        processes = list.size();
        benchmark::DoNotOptimize(snapshot);
        std::this_thread::sleep_for(kTick);
    }
    double cpu_ms = (process_cpu_ms() - cpu_start) / static_cast<double>(state.iterations());
    wall_ms /= static_cast<double>(state.iterations());

    state.counters["processes"] = static_cast<double>(processes);
    state.counters["wall_ms"] = wall_ms;
    state.counters["cpu_ms"] = cpu_ms;
    // the goal is stated for a one-second tick; the setting's default is two seconds
    state.counters["core_pct_at_1000ms"] = cpu_ms / 1000.0 * 100.0;
    state.counters["core_pct_at_2000ms"] = cpu_ms / 2000.0 * 100.0;
    platform::use_machine(nullptr);
}
BENCHMARK(BM_TakeSnapshot)->Unit(benchmark::kMillisecond)->Iterations(45);

} // namespace

BENCHMARK_MAIN();
