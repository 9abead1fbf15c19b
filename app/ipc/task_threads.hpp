#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace pelvaro::app {

// Gives every job a thread to itself: an idle one when there is one, else a new one. Finished
// threads wait `idle_time` for the next job, which spares a thread start on each call of a page
// that calls in quick succession; the number of threads is never capped.
//
// While jobs come one right after the end of the last (a page awaiting one answer after another),
// a finished thread first watches the queue for up to `kSpin` before it sleeps: waking a sleeping
// thread costs more than such a call's body. A job that comes later, as all spaced calls do, never
// makes a thread spin.
class TaskThreads {
public:
    using Job = std::move_only_function<void()>;
    static constexpr std::chrono::microseconds kSpin{1000};

    explicit TaskThreads(std::chrono::milliseconds idle_time) : idle_time_(idle_time) {}
    // Idle threads still wait on it: whoever makes one keeps it for the rest of the process.
    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;

    // A job left in `job` after a throw was not started.
    void run(Job& job);

    // Threads waiting for a job, those a queued job is about to wake among them.
    std::size_t idle_threads();

private:
    void serve();

    const std::chrono::milliseconds idle_time_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;              // each job here has an idle thread of its own to take it
    std::atomic<std::size_t> queued_{0}; // queue_.size(), for the threads that watch it unlocked
    std::size_t idle_ = 0;
    std::size_t spinning_ = 0;                       // of idle_, those watching queued_
    std::chrono::steady_clock::time_point last_end_; // of the last job that ended
    bool hot_ = false;                               // the last job came within kSpin of the end of the one before
};

} // namespace pelvaro::app
