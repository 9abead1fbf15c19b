#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/json.hpp"

namespace pelvaro::app {

// The live state of a benchmark run: the payload of "bench-status", the answer of bench_status and
// the overlay's bench value.
struct BenchStatus {
    std::string phase; // "waiting", "recording" or "saving"
    std::string game;
    std::string source; // "rtss", "presentmon" or "analysis"
    double elapsed = 0; // seconds since the current phase began
    double total = 0;   // seconds of the current phase
    std::optional<double> fps;
    std::uint64_t frames = 0;
    bool operator==(const BenchStatus&) const = default;
};

base::json::Value write_json(const BenchStatus& status);

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
inline SharedFlag new_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

// A run in progress. The flags are shared with the run's thread: stop ends the delay or saves what
// was recorded, discard ends the run and keeps nothing.
struct RunningBench {
    BenchStatus status;
    SharedFlag stop = new_flag();
    SharedFlag discard = new_flag();
};

// The value of App.bench_run; none is idle.
using BenchRun = std::optional<RunningBench>;

// Counts the run threads still going, so that the program's end can wait for them.
class RunThreads {
public:
    void begin() {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    void end() {
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }
    // True when none runs any more within the timeout.
    bool wait_idle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
};

} // namespace pelvaro::app
