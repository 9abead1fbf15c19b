/*
 * Keeps a wall time and a monotonic time that stand still between calls, so code that waits on
 * this clock returns at once. A sleep moves both times by the same amount and is tallied, which
 * lets a test check how long the code would have waited. One mutex covers the times and the
 * tallies, so threads can share a clock.
 */
#pragma once

#include <chrono>
#include <mutex>

#include "core/base/clock.hpp"

namespace pelvaro::test {

// A clock that only moves when told to; sleeping moves it at once.
class FakeClock final : public base::Clock {
public:
    explicit FakeClock(base::WallTime start = base::WallTime(std::chrono::seconds(1'700'000'000))) : wall_(start) {}

    base::WallTime wall_now() const override {
        std::lock_guard lock(mutex_);
        return wall_;
    }
    base::MonoTime mono_now() const override {
        std::lock_guard lock(mutex_);
        return mono_;
    }
    void sleep_for(std::chrono::milliseconds duration) const override {
        std::lock_guard lock(mutex_);
        wall_ += duration;
        mono_ += duration;
        slept_ += duration;
        ++sleeps_;
    }

    // Leaves the monotonic time and the tallies alone.
    void set_wall(base::WallTime time) {
        std::lock_guard lock(mutex_);
        wall_ = time;
    }
    // Counts as a sleep too: after advance(500 ms) and a sleep of 200 ms, slept() is 700 ms and
    // sleeps() is 2.
    void advance(std::chrono::milliseconds duration) { sleep_for(duration); }

    std::chrono::milliseconds slept() const {
        std::lock_guard lock(mutex_);
        return slept_;
    }
    int sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    mutable base::WallTime wall_;
    mutable base::MonoTime mono_{};
    mutable std::chrono::milliseconds slept_{0};
    mutable int sleeps_ = 0;
};

} // namespace pelvaro::test
