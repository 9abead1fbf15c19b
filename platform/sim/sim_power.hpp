/*
 * Declares the Power port for a simulated machine; the object keeps no plan data of its own, so
 * what one call writes through the machine is there for later calls to read.
 */
#pragma once

// The power plans and their values in sim.db.

#include <string>

#include "pelvaro/platform/power.hpp"

namespace pelvaro::platform::sim {

class SimMachine;

class SimPower final : public Power {
public:
    explicit SimPower(SimMachine& m) : m_(m) {}

    OsResult<Guid> active_scheme() override;
    OsResult<void> set_active_scheme(const Guid& plan) override;
    OsResult<std::uint32_t> read_ac_value(const Guid& plan, const Guid& subgroup, const Guid& setting) override;
    OsResult<void> write_ac_value(const Guid& plan, const Guid& subgroup, const Guid& setting,
                                  std::uint32_t value) override;
    OsResult<std::string> friendly_name(const Guid& plan) override;

private:
    // Held by reference and not owned, so the machine must outlive this object.
    SimMachine& m_;
};

} // namespace pelvaro::platform::sim
