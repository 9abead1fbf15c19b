#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// A program this process started. Its exit code is the one the program gave; a program ended by a
// signal counts as 128 plus the signal's number, as shells report it.
class ChildProcess {
public:
    // Starts argv[0] with this argument vector (no shell) and this process's environment, in
    // `folder` when one is given. Does not wait.
    static OsResult<ChildProcess> start(const std::vector<std::string>& argv,
                                        const std::optional<std::filesystem::path>& folder = std::nullopt);

    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, 0)), exit_code_(other.exit_code_) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    // A program that still runs is left running.
    ~ChildProcess() = default;

    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    // The exit code once the program has ended, none while it runs; never waits.
    OsResult<std::optional<std::uint32_t>> exit_code();
    // Waits for the end and gives the exit code.
    OsResult<std::uint32_t> wait();
    // Ends the program at once; one that has ended already is left as it is.
    OsResult<void> terminate();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    OsResult<std::optional<std::uint32_t>> reap(bool block);

    pid_t pid_;
    std::optional<std::uint32_t> exit_code_; // once reaped
};

// Waits at most `timeout` for any process of this machine to end. true when it has ended or cannot
// be watched (which is what a process that is gone looks like), false while it still runs.
bool wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds timeout);

} // namespace pelvaro::platform
