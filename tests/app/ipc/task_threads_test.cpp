// Jobs on threads of their own: idle threads are reused, a burst of jobs handed to them runs
// side by side although only the first of the burst wakes a thread, and a job handed to a thread
// that watches the queue after the last one is never left waiting.

#include "app/ipc/task_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/app/ipc/ipc_fixture.hpp"

namespace pelvaro::app {
namespace {

using namespace std::chrono_literals;

// Idle threads wait on it after a test, so each test's lives on; no thread leaves while it runs.
TaskThreads& new_threads() {
    return *new TaskThreads(std::chrono::hours(1));
}

void run(TaskThreads& threads, TaskThreads::Job job) {
    threads.run(job);
    ASSERT_FALSE(job) << "the job was not taken";
}

// Hands over n jobs that each count their start, wait for the gate and count their end.
void run_blocking(TaskThreads& threads, int n, test::Count& started, const test::Gate& gate, test::Count& done) {
    for (int i = 0; i < n; ++i)
        run(threads, [&started, &done, wait = gate.waiter()] {
            started.add();
            wait();
            done.add();
        });
}

bool wait_until_idle(TaskThreads& threads, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + test::kAnswerDeadline;
    while (threads.idle_threads() < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(TaskThreads, ABurstOnIdleThreadsRunsSideBySideOnThoseThreads) {
    constexpr int kJobs = 6;
    TaskThreads& threads = new_threads();
    test::Count first_started, first_done;
    test::Gate first_gate;
    run_blocking(threads, kJobs, first_started, first_gate, first_done);
    ASSERT_TRUE(first_started.wait_for(kJobs));
    first_gate.open();
    ASSERT_TRUE(first_done.wait_for(kJobs));
    ASSERT_TRUE(wait_until_idle(threads, kJobs));

    // Handed over faster than a woken thread starts: all but the first wait in the queue, and
    // each must still start while the ones before it block.
    test::Count started, done;
    test::Gate gate;
    run_blocking(threads, kJobs, started, gate, done);
    ASSERT_TRUE(started.wait_for(kJobs)) << "only " << started.value() << " of " << kJobs << " started";
    EXPECT_EQ(done.value(), 0);
    EXPECT_EQ(threads.idle_threads(), 0u) << "a new thread was started while idle ones waited";
    gate.open();
    EXPECT_TRUE(done.wait_for(kJobs));
}

// A page awaiting one answer after another: each job comes after the last has ended, a pause
// before it shorter than, about as long as or longer than a finished thread watches the queue.
// Each is taken although none wakes the thread, and the one thread serves them all.
TEST(TaskThreads, JobsAwaitedOneAfterAnotherRunOnTheOneThread) {
    using std::chrono::microseconds;
    const microseconds spin = TaskThreads::kSpin;
    const microseconds pauses[] = {microseconds(0),         spin / 2, spin - microseconds(20), spin,
                                   spin + microseconds(20), spin * 3};
    TaskThreads& threads = new_threads();
    test::Count done;
    int n = 0;
    for (int round = 0; round < 40; ++round)
        for (microseconds pause : pauses) {
            std::this_thread::sleep_for(pause);
            run(threads, [&done] { done.add(); });
            ASSERT_TRUE(done.wait_for(++n)) << "job " << n << " after a pause of " << pause.count() << " µs not run";
            // The end is counted a moment after the job: the thread is idle again before the next.
            ASSERT_TRUE(wait_until_idle(threads, 1));
            ASSERT_EQ(threads.idle_threads(), 1u) << "a second thread was started";
        }
}

TEST(TaskThreads, JobsFromManyThreadsRunOnceEach) {
    constexpr int kPosters = 8, kEach = 300;
    TaskThreads& threads = new_threads();
    std::vector<std::atomic<int>> runs(kPosters * kEach);
    test::Count done;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                run(threads, [&, n = p * kEach + i] {
                    ++runs[n];
                    done.add();
                });
        });
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(done.wait_for(kPosters * kEach)) << done.value() << " of " << kPosters * kEach << " ran";
    for (std::size_t n = 0; n < runs.size(); ++n)
        ASSERT_EQ(runs[n].load(), 1) << "job " << n;
}

} // namespace
} // namespace pelvaro::app
