// One full scan of this machine's process table, as the monitor and the engine make it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/system/processes/process_scan.hpp"
#include "pelvaro/sim/sim_machine.hpp"

namespace {

using namespace pelvaro;

// Throws through value() when the machine cannot be opened. The folder has a fixed name and is not
// removed here, so both benchmarks open the same one.
std::shared_ptr<platform::sim::SimMachine> machine_for_bench() {
    auto dir = std::filesystem::temp_directory_path() / "pelvaro-bench-sim";
    auto machine = platform::sim::SimMachine::open(dir).value();
    platform::use_machine(machine);
    return machine;
}

void BM_ScanProcesses(benchmark::State& state) {
    auto machine = machine_for_bench();
    auto scanner = system::new_process_scanner();
    std::size_t processes = system::scan_processes(scanner).size(); // display names cached, as in steady use
    for (auto _ : state) {
        auto entries = system::scan_processes(scanner);
        processes = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["processes"] = static_cast<double>(processes);
    // Count times iterations over elapsed time, then inverted, gives seconds per process: 200
    // processes in 100 scans taking 0.1 s come to 5 µs each. The last scan's count stands for
    // every iteration.
    state.counters["per_process"] = benchmark::Counter(
        static_cast<double>(processes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanProcesses)->Unit(benchmark::kMicrosecond);

void BM_FirstScan(benchmark::State& state) {
    auto machine = machine_for_bench();
    for (auto _ : state) {
        // Built inside the loop so no scan profits from names an earlier scanner cached; its
        // construction is timed too.
        auto scanner = system::new_process_scanner();
        benchmark::DoNotOptimize(system::scan_processes(scanner).data());
    }
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
