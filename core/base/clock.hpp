#pragma once

#include <chrono>

namespace pelvaro::base {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

// Time as the program sees it: wall time for stamps, monotonic time and sleeping for waits.
// Tests hand in a clock of their own so that waits of seconds take microseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime wall_now() const = 0;
    virtual MonoTime mono_now() const = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) const = 0;
};

// The real clock of the machine.
const Clock& system_clock();

} // namespace pelvaro::base
