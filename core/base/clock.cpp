/*
 * Implements the clock interface on the standard library's system clock, steady clock and thread
 * sleep, and hands out one shared, stateless instance built on first use.
 */
#include "core/base/clock.hpp"

#include <thread>

namespace pelvaro::base {
namespace {

class SystemClock final : public Clock {
public:
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }
    MonoTime mono_now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }
};

} // namespace

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

} // namespace pelvaro::base
