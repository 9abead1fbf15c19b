#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pelvaro/platform/machine.hpp"
#include "pelvaro/sim/sim_machine.hpp"
#include "tests/support/forwarding_machine.hpp"

namespace pelvaro::test {

// A process table that tests write; forced ends take a process away unless it survives them.
class FakeProcesses final : public platform::Processes {
public:
    std::vector<platform::ProcessInfo> table;
    std::set<std::uint32_t> survivors;
    std::vector<std::uint32_t> forced;
    std::uint32_t own_pid = 1000;
    std::uint32_t processors = 4;
    std::function<void()> before_list; // lets a test end processes as time goes by

    std::vector<platform::ProcessInfo> list() override {
        if (before_list)
            before_list();
        return table;
    }
    std::uint32_t current_pid() override { return own_pid; }
    std::uint32_t processor_count() override { return processors; }
    void force_end(std::uint32_t pid) override {
        forced.push_back(pid);
        if (!survivors.contains(pid))
            remove(pid);
    }
    std::optional<std::string> app_user_model_id(std::uint32_t) override { return std::nullopt; }

    void remove(std::uint32_t pid) {
        std::erase_if(table, [&](const platform::ProcessInfo& p) { return p.pid == pid; });
    }
};

// Windows that tests write; a polite close can end the window's process when asked to.
class FakeWindows final : public platform::ProgramWindows {
public:
    explicit FakeWindows(FakeProcesses& processes) : processes_(processes) {}
    std::vector<platform::ProgramWindow> windows;
    std::vector<std::uint64_t> posted;
    bool close_ends_process = false;
    bool close_hides_window = false; // the window goes, the process stays

    std::vector<platform::ProgramWindow> list() override { return windows; }
    bool post_close(std::uint64_t handle) override {
        posted.push_back(handle);
        if (close_ends_process) {
            auto it = std::ranges::find(windows, handle, &platform::ProgramWindow::handle);
            if (it != windows.end()) {
                processes_.remove(it->pid);
                windows.erase(it);
            }
        } else if (close_hides_window) {
            std::erase_if(windows, [&](const platform::ProgramWindow& w) { return w.handle == handle; });
        }
        return true;
    }
    std::uint32_t foreground = 0;
    std::uint32_t foreground_pid() override { return foreground; }

private:
    FakeProcesses& processes_;
};

// CPU, memory, volumes and uptime that tests write; counts the queries that cost something.
class FakeSystemInfo final : public platform::SystemInfo {
public:
    std::vector<platform::CpuTimes> times; // empty: the query fails
    platform::MemoryFigures memory_figures;
    std::vector<platform::Volume> volume_table;
    std::uint64_t uptime = 0; // ms
    std::vector<std::string> brands;
    std::uint32_t cores = 0;
    int volume_queries = 0;
    int time_queries = 0;

    std::vector<platform::CpuTimes> cpu_times() override {
        ++time_queries;
        return times;
    }
    platform::MemoryFigures memory() override { return memory_figures; }
    std::vector<platform::Volume> volumes() override {
        ++volume_queries;
        return volume_table;
    }
    std::uint64_t uptime_ms() override { return uptime; }
    std::vector<std::string> cpu_brands() override { return brands; }
    std::uint32_t physical_cores() override { return cores; }
};

// The simulated machine with a process table and windows of the test's own.
class FakeMachine final : public ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;
    FakeProcesses processes_fake;
    FakeWindows windows_fake{processes_fake};

    platform::Processes& processes() override { return processes_fake; }
    platform::ProgramWindows& program_windows() override { return windows_fake; }
};

} // namespace pelvaro::test
