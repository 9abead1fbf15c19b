// One tick of the automation loop while nothing is on screen: no game runs, the main window is
// hidden, no overlay. The real process table and monitor, the simulated machine, a real database
// with the default profiles; the clock is advanced by each tick's own sleep so that the detection
// step comes as often as in steady use.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "app/loop/automation_loop.hpp"
#include "core/engine/profile_store.hpp"
#include "core/store/settings.hpp"
#include "pelvaro/sim/sim_machine.hpp"
#include "tests/app/support/fake_shell.hpp"

namespace {

using namespace pelvaro;

double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Real wall time for the stamps; monotonic time moves only by what the loop would have slept.
class SteppedClock final : public base::Clock {
public:
    base::WallTime wall_now() const override { return std::chrono::system_clock::now(); }
    base::MonoTime mono_now() const override {
        std::lock_guard lock(mutex_);
        return mono_;
    }
    void sleep_for(std::chrono::milliseconds duration) const override {
        std::lock_guard lock(mutex_);
        mono_ += duration;
    }

private:
    mutable std::mutex mutex_;
    mutable base::MonoTime mono_{};
};

void BM_IdleTick(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "pelvaro-bench-idle-tick";
    std::filesystem::remove_all(dir);
    auto machine = platform::sim::SimMachine::open(dir / "sim").value();
    platform::use_machine(machine);
    std::filesystem::create_directories(dir / "data");
    auto db = store::open_database(dir / "data" / "pelvaro.db");
    if (!db || !engine::seed_default_profiles(**db)) {
        state.SkipWithError("no database");
        return;
    }
    auto app = std::make_shared<app::App>(std::move(*db), engine::new_engine("vokt-helper.exe", {}), dir / "data",
                                          dir / "program", std::nullopt);
    test::FakeShell shell; // the main window exists and is hidden
    shell.handle.manage(app);
    auto settings = store::load_settings(*app->db);
    settings.overlay.enabled = false;

    SteppedClock clock;
    app::TickInputs inputs{.clock = clock};
    auto loop = app::start_loop_state(system::open_system_monitor(), clock);
    clock.sleep_for(app::kLoopStartDelay);
    auto first = app::automation_tick(loop, inputs, shell.handle, *app); // prunes the log once
    clock.sleep_for(first.sleep);

    std::chrono::milliseconds slept{0};
    int detections = 0;
    double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        auto out = app::automation_tick(loop, inputs, shell.handle, *app);
        detections += out.detected ? 1 : 0;
        slept += out.sleep;
        clock.sleep_for(out.sleep);
    }
    auto ticks = static_cast<double>(state.iterations());
    double cpu_ms = (process_cpu_ms() - cpu_start) / ticks;
    state.counters["cpu_ms"] = cpu_ms;
    state.counters["sleep_ms"] = static_cast<double>(slept.count()) / ticks;
    state.counters["detections"] = detections / ticks;
    state.counters["core_pct"] = cpu_ms / (static_cast<double>(slept.count()) / ticks) * 100.0;
    platform::use_machine(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMillisecond)->Iterations(150);

} // namespace

BENCHMARK_MAIN();
