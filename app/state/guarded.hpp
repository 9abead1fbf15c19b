#pragma once

#include <mutex>
#include <utility>

namespace pelvaro::app {

// A cache of App with a mutex of its own, held only while a value is copied in or out.
template <class T> class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // Leaves the start value behind.
    T take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, T{});
    }

    // Runs f on the value with the lock held, for a read-and-act that must not interleave.
    template <class F> decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

} // namespace pelvaro::app
