/*
 * Serves the desktop interface from a SimMachine held by reference, so the machine must outlive
 * the port; the state itself is kept in the machine's database.
 */
#pragma once

// The mouse parameters and setting-change broadcasts in sim.db.

#include <string>

#include "pelvaro/platform/desktop.hpp"

namespace pelvaro::platform::sim {

class SimMachine;

class SimDesktop final : public Desktop {
public:
    explicit SimDesktop(SimMachine& m) : m_(m) {}

    OsResult<MouseParameters> mouse_parameters() override;
    OsResult<void> set_mouse_parameters(const MouseParameters& parameters) override;
    void broadcast_setting_change(std::string_view area) override;

private:
    SimMachine& m_;
};

} // namespace pelvaro::platform::sim
