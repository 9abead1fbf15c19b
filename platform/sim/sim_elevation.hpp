/*
 * Offers elevated starts on top of a SimMachine and its SimEnvironment, both held by reference;
 * they must outlive this port, which keeps no state itself.
 */
#pragma once

// Elevation prompts, which tests may have declined.

#include <string>

#include "pelvaro/platform/elevation.hpp"
#include "sim/sim_environment.hpp"

namespace pelvaro::platform::sim {

class SimMachine;

class SimElevation final : public Elevation {
public:
    SimElevation(SimMachine& m, SimEnvironment& env) : m_(m), env_(env) {}

    OsResult<pid_t> spawn_elevated(std::string_view program, const std::vector<std::string>& arguments) override;

private:
    SimMachine& m_;
    SimEnvironment& env_;
};

} // namespace pelvaro::platform::sim
