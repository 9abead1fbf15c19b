#include "app/shell/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace pelvaro::app {

namespace {

std::atomic<std::thread::id> main_thread_id;

// Every posted task waits in one queue, drained by one source of the default main context. A
// poster wakes the loop only when the queue was empty, so a burst of answers from the command
// threads costs the loop one wake-up, and an empty queue costs it nothing: no timer, no polling.
class TaskQueue {
public:
    TaskQueue() {
        static GSourceFuncs funcs = {.prepare = prepare, .check = check, .dispatch = dispatch};
        source_ = g_source_new(&funcs, sizeof(Source));
        reinterpret_cast<Source*>(source_)->queue = this;
        g_source_set_priority(source_, G_PRIORITY_DEFAULT);
        g_source_set_name(source_, "pelvaro main-thread tasks");
        // A task may run a loop of its own (a modal dialog); what is posted meanwhile still runs.
        g_source_set_can_recurse(source_, TRUE);
        context_ = g_main_context_default();
        g_source_attach(source_, context_);
    }

    // Never destroyed: other threads may still post while the process ends.
    static TaskQueue& self() {
        static auto* queue = new TaskQueue;
        return *queue;
    }

    void post(std::function<void()> task) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            wake = !pending_.exchange(true, std::memory_order_release);
        }
        // The main thread itself looks at the queue before the loop sleeps again.
        if (wake && !on_main_thread())
            g_main_context_wakeup(context_);
    }

private:
    struct Source {
        GSource base;
        TaskQueue* queue;
    };
    static TaskQueue& of(GSource* source) { return *reinterpret_cast<Source*>(source)->queue; }

    static gboolean prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        return of(source).pending_.load(std::memory_order_acquire);
    }
    static gboolean check(GSource* source) { return of(source).pending_.load(std::memory_order_acquire); }

    // Runs what was queued when it started, one task at a time: what those post runs in a later
    // turn, behind whatever else the loop has ready.
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        TaskQueue& queue = of(source);
        std::size_t left = 0;
        {
            std::lock_guard lock(queue.mutex_);
            left = queue.tasks_.size();
        }
        for (; left > 0; --left) {
            std::function<void()> task;
            {
                std::lock_guard lock(queue.mutex_);
                if (queue.tasks_.empty())
                    break; // a loop inside an earlier task ran them
                task = std::move(queue.tasks_.front());
                queue.tasks_.pop_front();
                if (queue.tasks_.empty())
                    queue.pending_.store(false, std::memory_order_relaxed);
            }
            task();
        }
        return G_SOURCE_CONTINUE;
    }

    GSource* source_ = nullptr;
    GMainContext* context_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::atomic<bool> pending_{false}; // tasks_ is not empty; changed under mutex_
};

} // namespace

void mark_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return main_thread_id.load() == std::this_thread::get_id();
}

void post_to_main(std::function<void()> task) {
    TaskQueue::self().post(std::move(task));
}

} // namespace pelvaro::app
