#pragma once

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
class TaskThreads {
public:
    using Job = std::move_only_function<void()>;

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
    std::deque<Job> queue_; // each job here has an idle thread of its own to take it
    std::size_t idle_ = 0;
};

} // namespace pelvaro::app
