#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/engine/profile.hpp"
#include "core/store/database.hpp"
#include "core/system/processes/programs.hpp"

namespace pelvaro::system {
// Launch keeps its snake_case keys "path" and "app_id"; the array form [path, app_id] is read too.
base::Result<void> read_json(const base::json::Value& value, Launch& out);
base::json::Value write_json(const Launch& launch);
} // namespace pelvaro::system

namespace pelvaro::engine {

using base::Result;
using system::Launch;

// Lower-case exe name to where the program was seen running.
using ProgramPlaces = std::map<std::string, Launch>;

// The engine part of the application state. Lock order: engine lock, then the scanner lock or the
// places lock (never both), then the database lock.
struct Engine {
    std::string helper_path;
    std::mutex scanner_lock;
    system::ProcessScanner scanner;
    std::mutex places_lock;
    ProgramPlaces places;
    std::mutex engine_lock;
};

std::unique_ptr<Engine> new_engine(std::string helper_path, ProgramPlaces places);

// The stored map; an absent or unreadable text gives an empty map, a database error is returned.
Result<ProgramPlaces> load_program_places(store::Database& db);

std::vector<system::ProcessEntry> scan_engine_processes(Engine& engine);
void learn_program_places(store::Database& db, Engine& engine, const std::vector<system::ProcessEntry>& processes);
// With the profiles the caller has loaded already.
void learn_program_places(store::Database& db, Engine& engine, const std::vector<Profile>& profiles,
                          const std::vector<system::ProcessEntry>& processes);
std::optional<Launch> locate_program(Engine& engine, std::string_view exe);
bool wsl_running(Engine& engine);
Result<void> shutdown_wsl();
Result<platform::ConsoleRun> run_hidden_console(std::string_view program, const std::vector<std::string>& arguments);

} // namespace pelvaro::engine
