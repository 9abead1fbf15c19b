#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.hpp"
#include "core/base/result.hpp"
#include "core/system/processes/process_scan.hpp"

namespace pelvaro::system {

using base::Result;

// The running instances of one program.
struct RunningProgram {
    std::vector<std::uint32_t> pids;
    std::string note;
    std::string path; // the root process's; empty when it has none
    std::optional<std::string> app_id;
    std::uint64_t memory = 0;
    ProgramClass program_class = ProgramClass::unknown;
};

// How a closed program is started again; keys "path" and "app_id" in JSON.
struct Launch {
    std::string path;
    std::optional<std::string> app_id;
    bool operator==(const Launch&) const = default;
};

// By exe name (ASCII case ignored) and, with a hint, a path containing it (any case).
std::optional<RunningProgram> find_program(const std::vector<ProcessEntry>& processes, std::string_view exe,
                                           const std::optional<std::string>& hint);

// Visible top-level windows without an owner that belong to one of the processes.
std::vector<std::uint64_t> list_process_windows(const std::vector<std::uint32_t>& pids);

// Whether one of the processes is this one or one of its ancestors (at most 19 up).
bool started_this_app(const std::vector<ProcessEntry>& processes, const std::vector<std::uint32_t>& pids);

// true: a window was still open at the deadline and nothing was forced; false: not running (any more).
Result<bool> close_running_program(std::string_view exe, const std::optional<std::string>& hint,
                                   std::chrono::milliseconds timeout, const base::Clock& clock = base::system_clock());

Result<void> launch_program(const Launch& launch);
Result<void> shell_open(std::string_view file, std::string_view arguments, const std::optional<std::string>& folder);

} // namespace pelvaro::system
