#include "app/ipc/task_threads.hpp"

#include <memory>
#include <thread>

namespace pelvaro::app {

void TaskThreads::run(Job& job) {
    std::unique_lock lock(mutex_);
    if (idle_ > queue_.size()) {
        // Waking a sleeping thread costs the waker more than the rest of a quick call, so only a
        // job that finds the queue empty wakes one; the thread that takes a job wakes the next
        // while more wait behind it. A burst of calls costs the caller one wake-up.
        const bool wake = queue_.empty();
        queue_.push_back(std::move(job));
        lock.unlock();
        if (wake)
            wake_.notify_one();
        return;
    }
    lock.unlock();
    auto* first = new Job(std::move(job));
    try {
        std::thread([this, first] {
            std::unique_ptr<Job> own(first);
            (*own)();
            own.reset(); // lets go of what the job holds before the thread waits
            serve();
        }).detach();
    } catch (...) {
        job = std::move(*first);
        delete first;
        throw;
    }
}

std::size_t TaskThreads::idle_threads() {
    std::lock_guard lock(mutex_);
    return idle_;
}

void TaskThreads::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        bool got = wake_.wait_for(lock, idle_time_, [&] { return !queue_.empty(); });
        --idle_;
        if (!got)
            return;
        Job next = std::move(queue_.front());
        queue_.pop_front();
        const bool more = !queue_.empty();
        lock.unlock();
        if (more)
            wake_.notify_one(); // before the job, which may block for minutes
        next();
        next = nullptr;
        lock.lock();
    }
}

} // namespace pelvaro::app
