#pragma once

// The Windows shell: what it was asked to open is recorded, programs start for real.

#include <string>

#include "pelvaro/platform/processes.hpp"
#include "sim/sim_environment.hpp"

namespace pelvaro::platform::sim {

class SimMachine;

class SimShell final : public Shell {
public:
    SimShell(SimMachine& m, SimEnvironment& env) : m_(m), env_(env) {}

    OsResult<void> open(std::string_view file, std::string_view arguments,
                        const std::optional<std::string>& folder) override;
    OsResult<ConsoleRun> run_hidden(std::string_view program, const std::vector<std::string>& arguments) override;

private:
    SimMachine& m_;
    SimEnvironment& env_;
};

} // namespace pelvaro::platform::sim
