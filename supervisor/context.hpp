#pragma once

#include <functional>

#include "core/base/clock.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::supervisor {

// The machine of this process, or none when it cannot be opened: the registry is the one part of a
// roll-back that may be missing without failing it.
platform::Machine* default_machine();

// What a run talks to besides files and processes; tests hand in their own clock and machine.
struct Context {
    const base::Clock* clock = &base::system_clock();
    // Asked for only when a roll-back reaches the registry.
    std::function<platform::Machine*()> machine = default_machine;
};

} // namespace pelvaro::supervisor
