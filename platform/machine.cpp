// The machine of this process: here always the simulated one.

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pelvaro/platform/machine.hpp"
#include "pelvaro/sim/sim_machine.hpp"

namespace pelvaro::platform {
namespace {

// Guards g_machine. It is not recursive, so open_locked expects it to be held and must not lock it
// again.
std::mutex g_mutex;
std::shared_ptr<Machine> g_machine;

// Keeps a machine that is already there, also one set by use_machine. After a failure g_machine
// stays empty and the next call tries again.
OpenResult<> open_locked() {
    if (g_machine)
        return {};
    auto opened = sim::SimMachine::open(default_sim_dir());
    if (!opened)
        return std::unexpected(std::move(opened.error()));
    g_machine = std::move(*opened);
    return {};
}

} // namespace

// The first variable that is set and not empty wins: with only XDG_STATE_HOME=/s the result is
// /s/pelvaro-sim. The last fallback depends on the working directory.
std::filesystem::path default_sim_dir() {
    if (const char* dir = std::getenv("VOKT_SIM_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0')
        return std::filesystem::path(state) / "pelvaro-sim";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".local/state/pelvaro-sim";
    return "pelvaro-sim";
}

OpenResult<> open_machine() {
    std::lock_guard lock(g_mutex);
    return open_locked();
}

Machine& machine() {
    std::lock_guard lock(g_mutex);
    if (auto opened = open_locked(); !opened) {
        // An exception from here would end the process without a word in the user's language.
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        std::_Exit(1);
    }
    return *g_machine;
}

// Passing null makes the next machine() open the default folder. References from earlier machine()
// calls dangle once the old machine loses its last owner.
void use_machine(std::shared_ptr<Machine> machine) {
    std::lock_guard lock(g_mutex);
    g_machine = std::move(machine);
}

} // namespace pelvaro::platform
