#pragma once

// The real process table of this Linux machine.

#include <string>

#include "linux/proc_processes.hpp"
#include "pelvaro/platform/processes.hpp"

namespace pelvaro::platform::sim {

class SimMachine;

// The real process table; ending a process is a change of the machine for the crash hook.
class SimProcesses final : public Processes {
public:
    SimProcesses(SimMachine& m, Environment& env) : m_(m), table_(env) {}

    std::vector<ProcessInfo> list() override { return table_.list(); }
    std::uint32_t current_pid() override { return table_.current_pid(); }
    std::uint32_t processor_count() override { return table_.processor_count(); }
    void force_end(std::uint32_t pid) override;
    std::optional<std::string> app_user_model_id(std::uint32_t pid) override { return table_.app_user_model_id(pid); }

private:
    SimMachine& m_;
    linux_impl::ProcProcesses table_;
};

} // namespace pelvaro::platform::sim
