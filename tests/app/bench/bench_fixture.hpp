#pragma once

// Benchmark runs on a clock the test steps: every sleep of the run moves the clock at once and then
// lets the test's world take its step (frames in RTSS, a new snapshot); the test can hold the run at
// a given sleep, act, and let it go on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/bench/benchmark_runner.hpp"
#include "app/bench/benchmark_start.hpp"
#include "app/compose/command_bodies.hpp"
#include "app/ipc/dispatcher.hpp"
#include "app/state/app.hpp"
#include "core/bench/benchmark_store.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/fake_rtss.hpp"
#include "tests/support/log_rows.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::test {

class StepClock final : public base::Clock {
public:
    using Step = std::function<void(int sleep)>; // the number of the sleep just ended, from 1

    base::WallTime wall_now() const override {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    base::MonoTime mono_now() const override {
        std::lock_guard lock(mutex_);
        return mono_;
    }
    void sleep_for(std::chrono::milliseconds duration) const override {
        Step step;
        int number = 0;
        {
            std::unique_lock lock(mutex_);
            number = sleeps_ + 1;
            if (number == hold_at_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !held_; });
            }
            wall_ += duration;
            mono_ += duration;
            sleeps_ = number;
            step = step_;
        }
        if (step)
            step(number);
    }

    void set_wall(base::WallTime time) {
        std::lock_guard lock(mutex_);
        wall_ = time;
    }
    void on_step(Step step) {
        std::lock_guard lock(mutex_);
        step_ = std::move(step);
    }
    // The sleep of this number (counted over the clock's life, from 1) waits until release().
    void hold_at(int sleep) {
        std::lock_guard lock(mutex_);
        hold_at_ = sleep;
    }
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kAnswerDeadline, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    int sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable base::WallTime wall_{std::chrono::seconds(1'700'000'000)};
    mutable base::MonoTime mono_{};
    mutable int sleeps_ = 0;
    mutable int hold_at_ = 0;
    mutable bool held_ = false;
    Step step_;
};

// An App on an in-memory database and the step clock, with a data folder on disk, on a fresh
// simulated machine; commands go through the real dispatcher.
class BenchTest : public ::testing::Test {
protected:
    BenchTest() {
        unsetenv(platform::kElevationMarker);
        sim = open_sim(machine_dir / "sim");
        platform::use_machine(sim);
        app = std::make_shared<app::App>(must(store::open_database(":memory:", clock)),
                                         engine::new_engine("vokt-helper.exe", {}), data_dir.path(), "/opt/pelvaro",
                                         std::nullopt);
        shell.handle.manage(app);
    }
    ~BenchTest() override {
        // A run still going is ended before the handle and the machine go.
        clock.release();
        clock.on_step({});
        EXPECT_TRUE(app::end_runs_for_exit(*app, kAnswerDeadline));
        platform::use_machine(nullptr);
    }

    Answer call(std::string name, app::IpcPayload arguments = Value::object()) {
        auto box = std::make_shared<AnswerBox>();
        app::handle_ipc_call(make_call(std::move(name), std::move(arguments), box), shell.handle,
                             app::builtin_command_bodies());
        return box->wait();
    }

    Answer start(std::string_view exe, std::string_view game, std::string_view source, std::uint32_t seconds,
                 std::uint32_t delay) {
        return call("bench_start",
                    Value{{"exe", exe}, {"game", game}, {"source", source}, {"seconds", seconds}, {"delay", delay}});
    }

    // The run's thread has ended: back to idle, log row and event written.
    void wait_for_end() { ASSERT_TRUE(app->bench_threads.wait_idle(kAnswerDeadline)) << "the run did not end"; }

    void run_game(std::uint32_t pid, std::string name) {
        app->latest_processes.set({system::ProcessEntry{.pid = pid, .name = std::move(name)}});
    }

    std::unique_ptr<FakeRtss> publish_rtss(std::uint32_t pid) {
        return std::make_unique<FakeRtss>(sim->shared_memory().posix_name(system::kRtssMemoryName), pid);
    }

    struct Event {
        std::string name;
        Value payload;
    };
    // The events of the runs as the main window got them, in order.
    std::vector<Event> bench_events() {
        std::vector<Event> out;
        const std::scoped_lock lock(shell_lock());
        for (const auto& e : shell.windows.emitted)
            if (e.label == "main" && e.event.starts_with("bench-"))
                out.push_back({e.event, must(base::json::parse(e.payload))});
        return out;
    }
    std::vector<Value> statuses() {
        std::vector<Value> out;
        for (auto& e : bench_events())
            if (e.name == "bench-status")
                out.push_back(e.payload);
        return out;
    }
    // The last "bench-done" or "bench-error": its name and payload.
    Event outcome() {
        auto events = bench_events();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name != "bench-status")
                return *it;
        return {"<none>", nullptr};
    }
    std::vector<bench::Benchmark> stored() { return must(bench::load_benchmarks(*app->db)); }

    TempDir machine_dir;
    TempDir data_dir;
    std::shared_ptr<platform::sim::SimMachine> sim;
    StepClock clock;
    FakeShell shell;
    std::shared_ptr<app::App> app;
};

} // namespace pelvaro::test
