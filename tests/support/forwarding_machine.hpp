/*
 * Hands out the parts of one shared simulated machine, each accessor passing straight through to
 * it. A derived class overrides the accessors of the parts it replaces, and the others keep
 * reaching the simulation. An override changes only what callers get through this object, not what
 * they get from the simulated machine directly.
 */
#pragma once

#include <memory>

#include "pelvaro/platform/machine.hpp"
#include "pelvaro/sim/sim_machine.hpp"

namespace pelvaro::test {

// The simulated machine, of which a test replaces single parts by overriding them.
class ForwardingMachine : public platform::Machine {
public:
    // The pointer must not be null: the accessors use it without a check.
    explicit ForwardingMachine(std::shared_ptr<platform::sim::SimMachine> sim) : sim_(std::move(sim)) {}

    platform::Registry& registry() override { return sim_->registry(); }
    platform::Services& services() override { return sim_->services(); }
    platform::Power& power() override { return sim_->power(); }
    platform::Desktop& desktop() override { return sim_->desktop(); }
    platform::Files& files() override { return sim_->files(); }
    platform::Environment& environment() override { return sim_->environment(); }
    platform::Elevation& elevation() override { return sim_->elevation(); }
    platform::Processes& processes() override { return sim_->processes(); }
    platform::ProgramWindows& program_windows() override { return sim_->program_windows(); }
    platform::Shell& shell() override { return sim_->shell(); }
    platform::SharedMemory& shared_memory() override { return sim_->shared_memory(); }
    platform::SystemInfo& system_info() override { return sim_->system_info(); }

protected:
    // Shared, so the simulation lives at least as long as this machine.
    std::shared_ptr<platform::sim::SimMachine> sim_;
};

} // namespace pelvaro::test
