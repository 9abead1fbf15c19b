#pragma once

#include <functional>
#include <future>
#include <type_traits>

namespace pelvaro::app {

// GTK may be touched only from the thread that runs its loop.
void mark_main_thread();
bool on_main_thread();

// Queues the task on the main loop, behind what is queued there; callable from any thread.
void post_to_main(std::function<void()> task);

// Runs f on the main thread and waits for its result; directly when already there.
template <class F> auto call_on_main(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_main_thread())
        return f();
    std::packaged_task<R()> task(std::forward<F>(f));
    auto result = task.get_future();
    post_to_main([&task] { task(); });
    return result.get();
}

} // namespace pelvaro::app
