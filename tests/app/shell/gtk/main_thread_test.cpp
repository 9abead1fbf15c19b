// Tasks handed to the main loop from other threads, on the default main context of this process
// without a display.

#include "app/shell/gtk/main_thread.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelvaro::app {
namespace {

using namespace std::chrono_literals;

// Only bounds a test that would otherwise hang; nothing here waits for it to pass.
constexpr auto kGiveUp = 60s;

// Runs the default main context, blocking in it when nothing is ready, until `done`.
bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
    // A bound for a loop that nothing would wake any more.
    guint guard = g_timeout_add(
        100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(guard);
    return done();
}

class MainThread : public testing::Test {
protected:
    static void SetUpTestSuite() { mark_main_thread(); }

    // What the tasks saw, in the order they ran.
    std::mutex mutex_;
    std::vector<int> ran_;
    void note(int n) {
        std::lock_guard lock(mutex_);
        ran_.push_back(n);
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return ran_.size();
    }
};

TEST_F(MainThread, TasksPostedBeforeTheLoopRunsRunThereInOrder) {
    // The first posts of the process: nothing has iterated the loop since they were queued.
    std::thread([&] {
        for (int i = 0; i < 50; ++i)
            post_to_main([this, i] {
                EXPECT_TRUE(on_main_thread());
                note(i);
            });
    }).join();
    post_to_main([this] { note(50); });
    EXPECT_EQ(count(), 0u);
    ASSERT_TRUE(run_until([&] { return count() == 51; }));
    std::vector<int> expected(51);
    for (int i = 0; i < 51; ++i)
        expected[i] = i;
    EXPECT_EQ(ran_, expected);
}

TEST_F(MainThread, ManyThreadsPostingWhileTheLoopRunsHaveEachTaskRunOnceInTheirOrder) {
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::thread> threads;
    std::atomic<bool> go = false;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i)
                post_to_main([this, n = t * kEach + i] { note(n); });
        });
    go = true;
    ASSERT_TRUE(run_until([&] { return count() >= kThreads * kEach; }));
    for (auto& thread : threads)
        thread.join();
    // Nothing later, either.
    g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(count(), static_cast<std::size_t>(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        std::vector<int> of_thread;
        std::ranges::copy_if(ran_, std::back_inserter(of_thread), [&](int n) { return n / kEach == t; });
        ASSERT_EQ(of_thread.size(), static_cast<std::size_t>(kEach)) << t;
        EXPECT_TRUE(std::ranges::is_sorted(of_thread)) << t;
    }
}

TEST_F(MainThread, APostWakesALoopThatSleeps) {
    // The queue's source is in place before, so its first attaching is not what wakes the loop.
    post_to_main([this] { note(0); });
    ASSERT_TRUE(run_until([&] { return count() == 1; }));

    // The post comes only once the loop has gone to sleep with nothing else to wake it but a
    // timer that ends a test that would otherwise hang.
    std::atomic<bool> polling = false;
    GPollFunc poll = g_main_context_get_poll_func(nullptr);
    static std::atomic<bool>* seen = nullptr;
    static GPollFunc real = nullptr;
    seen = &polling;
    real = poll;
    g_main_context_set_poll_func(nullptr, [](GPollFD* fds, guint n, gint timeout) {
        if (timeout != 0)
            *seen = true;
        return real(fds, n, timeout);
    });
    std::thread poster([&] {
        while (!polling)
            std::this_thread::yield();
        post_to_main([this] { note(1); });
    });
    static std::atomic<bool> given_up = false;
    const guint guard = g_timeout_add_seconds(
        std::chrono::seconds(kGiveUp).count(),
        [](gpointer) -> gboolean {
            given_up = true;
            return G_SOURCE_REMOVE;
        },
        nullptr);
    while (count() < 2 && !given_up)
        g_main_context_iteration(nullptr, TRUE);
    poster.join();
    g_main_context_set_poll_func(nullptr, poll);
    if (!given_up)
        g_source_remove(guard);
    EXPECT_FALSE(given_up.load());
    EXPECT_EQ(count(), 2u);
}

TEST_F(MainThread, ATaskPostedByATaskRunsBehindWhatWasQueued) {
    std::thread([&] {
        post_to_main([this] {
            note(1);
            post_to_main([this] { note(3); });
        });
        post_to_main([this] { note(2); });
    }).join();
    ASSERT_TRUE(run_until([&] { return count() == 3; }));
    EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThread, ATaskThatRunsALoopOfItsOwnDoesNotHoldBackLaterTasks) {
    // As a modal dialog does: the first task waits in a loop of its own for the second.
    std::atomic<bool> second = false;
    std::thread([&] {
        post_to_main([&] {
            note(1);
            EXPECT_TRUE(run_until([&] { return second.load(); }));
            note(3);
        });
        post_to_main([&] {
            note(2);
            second = true;
        });
    }).join();
    ASSERT_TRUE(run_until([&] { return count() == 3; }));
    EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainThread, CallOnMainGivesTheResultToAnyThread) {
    std::atomic<int> got = 0;
    std::thread caller([&] { got = call_on_main([] { return on_main_thread() ? 42 : -1; }); });
    ASSERT_TRUE(run_until([&] { return got.load() != 0; }));
    caller.join();
    EXPECT_EQ(got.load(), 42);
    EXPECT_EQ(call_on_main([] { return 7; }), 7); // directly on the main thread
}

} // namespace
} // namespace pelvaro::app
