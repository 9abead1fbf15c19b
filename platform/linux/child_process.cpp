/*
 * Starts child processes, collects their exit codes and kills them, and can also wait for the end
 * of a process that is not a child. A started child is represented by its process id until reap
 * collects its status with waitpid; exit_code and wait are the non-blocking and blocking forms of
 * that step. Once the code is stored, later calls answer from it and the id is no longer used,
 * because the system may give it to another process. Failures of system calls are turned into
 * Win32 codes by fail_errno.
 */
#include "pelvaro/platform/child_process.hpp"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>

extern char** environ;

namespace pelvaro::platform {
namespace {

std::unexpected<OsError> fail_errno(int code) {
    switch (code) {
    case ENOENT:
        return os_fail(win32::file_not_found);
    case ENOTDIR:
        return os_fail(win32::path_not_found);
    case EACCES:
    case EPERM:
        return os_fail(win32::access_denied);
    case ENOMEM:
        return os_fail(14); // not enough memory
    case EINVAL:
        return os_fail(win32::invalid_parameter);
    default:
        return os_fail(31); // a device attached to the system is not functioning
    }
}

// A normal exit keeps its own code, and death by a signal becomes 128 plus the signal number, as
// shells do it: SIGKILL, which is 9, gives 137.
std::uint32_t exit_code_of(int status) {
    if (WIFEXITED(status))
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
}

} // namespace

OsResult<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                           const std::optional<std::filesystem::path>& folder) {
    if (argv.empty() || argv.front().empty())
        return os_fail(win32::invalid_parameter);
    std::string program = argv.front();
    if (folder) {
        // The change of folder comes first in the child: a relative program must keep naming the
        // file it names here.
        std::error_code ec;
        // Only the path that is executed becomes absolute; the child still sees the original text
        // as its first argument.
        program = std::filesystem::absolute(program, ec).string();
        if (ec)
            return fail_errno(ec.value());
    }
    // posix_spawn takes writable char pointers, so they point into this copy. It must stay alive
    // and unchanged until the spawn returns.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder)
        posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return fail_errno(rc);
    return ChildProcess(pid);
}

OsResult<std::optional<std::uint32_t>> ChildProcess::reap(bool block) {
    // A stored code is final, as a second waitpid would no longer find the child. An id of 0 or
    // below must not reach waitpid, where it would stand for a group of children or any child.
    if (exit_code_ || pid_ <= 0)
        return exit_code_;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return fail_errno(errno);
    // Happens only without blocking: the child is still running, so the result is a success that
    // holds no code.
    if (got == 0)
        return std::nullopt;
    exit_code_ = exit_code_of(status);
    return exit_code_;
}

OsResult<std::optional<std::uint32_t>> ChildProcess::exit_code() {
    return reap(false);
}

OsResult<std::uint32_t> ChildProcess::wait() {
    auto code = reap(true);
    if (!code)
        return std::unexpected(code.error());
    // After a blocking reap an empty code means there was no valid process id to wait for.
    if (!*code)
        return os_fail(win32::invalid_handle);
    return **code;
}

OsResult<void> ChildProcess::terminate() {
    if (exit_code_ || pid_ <= 0)
        return {};
    // Not reaped yet, so the id cannot belong to anyone else.
    if (kill(pid_, SIGKILL) != 0)
        return fail_errno(errno);
    return {};
}

bool wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds timeout) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return true;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // No descriptor can be had for a process that is already gone, so this counts as ended.
    if (pidfd < 0)
        return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ended = false;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Each round waits only for what is left: a signal 200 ms into a 500 ms timeout leaves
        // 300. The lower bound of 0 matters because poll takes a negative timeout as waiting
        // forever.
        int wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
        pollfd fd{pidfd, POLLIN, 0};
        int n = poll(&fd, 1, wait_ms);
        if (n < 0 && errno == EINTR)
            continue;
        // A failing poll cannot tell; the process counts as still running rather than ended.
        ended = n > 0;
        break;
    }
    close(pidfd);
    return ended;
}

} // namespace pelvaro::platform
