#include "app/ipc/task_threads.hpp"

#include <memory>
#include <thread>

namespace pelvaro::app {

namespace {

using Clock = std::chrono::steady_clock;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

void TaskThreads::run(Job& job) {
    std::unique_lock lock(mutex_);
    hot_ = Clock::now() - last_end_ < kSpin;
    if (idle_ > queue_.size()) {
        // Waking a sleeping thread costs the waker more than the rest of a quick call, so only a
        // job that finds the queue empty and no thread watching it wakes one; the thread that
        // takes a job wakes the next while more wait behind it. A burst of calls costs the caller
        // one wake-up at most.
        const bool wake = queue_.empty() && spinning_ == 0;
        queue_.push_back(std::move(job));
        queued_.store(queue_.size(), std::memory_order_release);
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
        last_end_ = Clock::now(); // each turn begins right after a job
        ++idle_;
        if (hot_ && queue_.empty()) {
            ++spinning_;
            lock.unlock();
            const auto until = Clock::now() + kSpin;
            while (queued_.load(std::memory_order_acquire) == 0 && Clock::now() < until)
                relax();
            lock.lock();
            // A job pushed while this thread watched woke nobody: the wait below finds it queued.
            --spinning_;
        }
        bool got = wake_.wait_for(lock, idle_time_, [&] { return !queue_.empty(); });
        --idle_;
        if (!got)
            return;
        Job next = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_relaxed);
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
