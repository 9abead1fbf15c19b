/*
 * Passes the kill to the process table first, so the machine is told of the change after the
 * attempt.
 */
#include "sim/sim_processes.hpp"

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"

namespace pelvaro::platform::sim {

void SimProcesses::force_end(std::uint32_t pid) {
    table_.force_end(pid);
    m_.note_change();
}

} // namespace pelvaro::platform::sim
