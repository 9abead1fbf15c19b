/*
 * Starts a program as if the user had confirmed an elevation prompt, or reports cancelled while
 * declines are pending. The decline is used up first; then the program path is translated, and
 * arguments and environment are built for posix_spawn.
 */
#include "sim/sim_elevation.hpp"

#include <spawn.h>

#include <string>

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"
#include "sim/sim_store.hpp"

namespace pelvaro::platform::sim {

OsResult<pid_t> SimElevation::spawn_elevated(std::string_view program, const std::vector<std::string>& arguments) {
    try {
        bool declined = m_.with_db([&](sqlite3* db) {
            // Reading and lowering the count happen under one write lock, so two processes cannot
            // use up the same decline: 2 becomes 1, then 0, and the third prompt succeeds.
            WriteTransaction tx(db);
            int left = std::stoi(store::meta(db, "elevation.decline").value_or("0"));
            if (left > 0)
                store::set_meta(db, "elevation.decline", std::to_string(left - 1));
            tx.commit();
            return left > 0;
        });
        if (declined)
            return os_fail(win32::cancelled);
    } catch (const SimDbError&) {
        return os_fail(kInternalError);
    }

    auto path = env_.native_path(program).string();
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // the child gets this machine and the marker of a process with administrator rights
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        // Inherited copies are dropped, so each name appears once with the value set below.
        if (entry.starts_with(std::string(kElevationMarker) + "=") || entry.starts_with("VOKT_SIM_DIR="))
            continue;
        env_texts.emplace_back(entry);
    }
    env_texts.push_back(std::string(kElevationMarker) + "=1");
    env_texts.push_back("VOKT_SIM_DIR=" + m_.dir().string());
    std::vector<char*> envp;
    for (auto& e : env_texts)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return os_fail(win32::file_not_found);
    return pid;
}

} // namespace pelvaro::platform::sim
