#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "pelvaro/platform/desktop.hpp"
#include "pelvaro/platform/elevation.hpp"
#include "pelvaro/platform/environment.hpp"
#include "pelvaro/platform/files.hpp"
#include "pelvaro/platform/power.hpp"
#include "pelvaro/platform/processes.hpp"
#include "pelvaro/platform/registry.hpp"
#include "pelvaro/platform/services.hpp"
#include "pelvaro/platform/shared_memory.hpp"
#include "pelvaro/platform/system_info.hpp"

namespace pelvaro::platform {

// Everything the program asks of Windows, one port each.
class Machine {
public:
    virtual ~Machine() = default;
    virtual Registry& registry() = 0;
    virtual Services& services() = 0;
    virtual Power& power() = 0;
    virtual Desktop& desktop() = 0;
    virtual Files& files() = 0;
    virtual Environment& environment() = 0;
    virtual Elevation& elevation() = 0;
    virtual Processes& processes() = 0;
    virtual ProgramWindows& program_windows() = 0;
    virtual Shell& shell() = 0;
    virtual SharedMemory& shared_memory() = 0;
    virtual SystemInfo& system_info() = 0;
};

// A machine that cannot be opened says why, as the user reads it.
template <class T = void> using OpenResult = std::expected<T, std::string>;

// Opens the machine of this process unless it is open or one was installed with use_machine: the
// simulated machine in VOKT_SIM_DIR (default: "pelvaro-sim" in the XDG state folder). Every program
// calls this before anything else needs the machine and reports the error its own way.
OpenResult<> open_machine();

// The machine of this process, opened on first use. A program that skipped open_machine and meets
// a machine that cannot be opened ends here, with the reason on standard error and exit code 1.
Machine& machine();
void use_machine(std::shared_ptr<Machine> machine);

std::filesystem::path default_sim_dir();

} // namespace pelvaro::platform
