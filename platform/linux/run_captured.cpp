/*
 * Runs a program to its end and returns its exit code with all it wrote to standard output and
 * standard error. The child gets the write ends of two pipes; the parent polls the read ends until
 * both close and only then waits, since a child stuck on a full pipe would never exit. Standard
 * input is inherited, and there is no time limit.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pelvaro/platform/processes.hpp"

extern char** environ;

namespace pelvaro::platform {

OsResult<ConsoleRun> run_captured(const std::string& program, const std::vector<std::string>& arguments) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe ends from the child; the copies made by dup2 lose the flag and
    // stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return os_fail(1359);
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return os_fail(1359);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of args, which must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, read never reports the end and the loop below would not
    // finish.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ConsoleRun run;
    // drain both pipes without letting a full one block the other
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    while (rc == 0 && open_count > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors and sets their revents to 0.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    if (rc != 0)
        return os_fail(win32::file_not_found);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and gives -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace pelvaro::platform
