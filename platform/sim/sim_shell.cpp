#include "sim/sim_shell.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"

extern char** environ;

namespace pelvaro::platform::sim {
namespace {

// Starts a program without waiting for it; a thread of its own reaps it when it ends.
OsResult<void> spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                              const std::optional<std::filesystem::path>& folder) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder)
        posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return os_fail(win32::file_not_found);
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return {};
}

} // namespace

OsResult<void> SimShell::open(std::string_view file, std::string_view arguments,
                              const std::optional<std::string>& folder) {
    try {
        m_.with_db([&](sqlite3* db) {
            Stmt s(db, "INSERT INTO opened(file,arguments,folder) VALUES(?1,?2,?3)");
            s.bind(1, file).bind(2, arguments);
            if (folder)
                s.bind(3, *folder);
            else
                s.bind_null(3);
            s.run();
        });
    } catch (const SimDbError&) {
        return os_fail(kInternalError);
    }
    // Apps started by their user model id belong to the Windows shell; the record is all there is.
    if (lower(file) == "explorer.exe")
        return {};

    auto native = env_.native_path(file);
    std::optional<std::filesystem::path> directory;
    if (folder)
        directory = env_.native_path(*folder);
    std::error_code ec;
    if (std::filesystem::is_regular_file(native, ec) && access(native.c_str(), X_OK) == 0) {
        auto started = spawn_detached(native.string(), split_command_line(arguments), directory);
        if (started)
            m_.note_change(); // a program started is a change of the machine for the crash hook
        return started;
    }

    // a page or a document: the desktop's opener decides
    bool page = file.find("://") != std::string_view::npos;
    if (page || std::filesystem::exists(native, ec)) {
        const char* opener = "/usr/bin/xdg-open";
        if (access(opener, X_OK) != 0)
            return os_fail(31); // no program is associated
        return spawn_detached(opener, {page ? std::string(file) : native.string()}, directory);
    }
    return os_fail(win32::file_not_found);
}

OsResult<ConsoleRun> SimShell::run_hidden(std::string_view program, const std::vector<std::string>& arguments) {
    return run_captured(env_.native_path(program).string(), arguments);
}

} // namespace pelvaro::platform::sim
