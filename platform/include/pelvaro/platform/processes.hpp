#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// One row of the process table.
struct ProcessInfo {
    std::uint32_t pid = 0;
    std::optional<std::uint32_t> parent;
    std::string name;                // program file name, e.g. "chrome.exe"
    std::optional<std::string> path; // program file path; Windows form below the machine's drive
    std::uint64_t memory = 0;        // resident bytes
    std::uint64_t started_at = 0;    // seconds since 1970
    std::uint64_t cpu_ms = 0;        // CPU time used so far
    std::uint32_t session = 1;       // 0: a system service (another user's process)
};

class Processes {
public:
    virtual ~Processes() = default;
    // Every running process; ended ones (zombies included) are left out.
    virtual std::vector<ProcessInfo> list() = 0;
    virtual std::uint32_t current_pid() = 0;
    virtual std::uint32_t processor_count() = 0;
    // Ends the process at once and returns when that was done.
    virtual void force_end(std::uint32_t pid) = 0;
    virtual std::optional<std::string> app_user_model_id(std::uint32_t pid) = 0;
};

// A top-level window of another program.
struct ProgramWindow {
    std::uint64_t handle = 0;
    std::uint32_t pid = 0;
    bool visible = false;
    bool owned = false; // has an owner window
};

class ProgramWindows {
public:
    virtual ~ProgramWindows() = default;
    // All top-level windows in enumeration order; none where there is no desktop.
    virtual std::vector<ProgramWindow> list() = 0;
    // Asks the window politely to close; false when that could not be sent.
    virtual bool post_close(std::uint64_t handle) = 0;
    // The process of the window in the foreground; 0 when there is none.
    virtual std::uint32_t foreground_pid() = 0;
};

struct ConsoleRun {
    int exit_code = 0; // -1 when a signal ended the program
    std::string out;
    std::string err;
};

// Runs a program of this file system with an argument vector (no shell), waits for it and
// collects what it wrote to its standard output and error.
OsResult<ConsoleRun> run_captured(const std::string& program, const std::vector<std::string>& arguments);

// The shell's "open": starts a program with an argument text in a folder, or opens a file or page.
class Shell {
public:
    virtual ~Shell() = default;
    virtual OsResult<void> open(std::string_view file, std::string_view arguments,
                                const std::optional<std::string>& folder) = 0;
    // Runs a console program without a window, waits for it and collects what it wrote.
    virtual OsResult<ConsoleRun> run_hidden(std::string_view program, const std::vector<std::string>& arguments) = 0;
};

// Splits an argument text as Windows does for a program's command line.
std::vector<std::string> split_command_line(std::string_view arguments);

} // namespace pelvaro::platform
