/*
 * Sets up the engine, remembers where programs are installed and finds them again, and shuts WSL
 * down. Places are learned from running processes, kept under the lower-case exe name and saved as
 * JSON in the setting "places". locate_program asks this map first and the App Paths keys of the
 * registry second. The scanner and the map each have their own lock, so a scan does not hold up a
 * lookup.
 */
#include "core/engine/engine.hpp"

#include <filesystem>

#include "core/base/text.hpp"
#include "core/engine/profile_store.hpp"
#include "core/store/settings.hpp"
#include "core/system/measures/registry_entry.hpp"
#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {

// Accepts an array of path and app id as well as an object, though write_json below produces only
// the object. The output is assigned last, so a failed read leaves it unchanged.
base::Result<void> read_json(const base::json::Value& value, Launch& out) {
    Launch launch;
    if (value.is_array()) {
        if (value.size() != 2)
            return base::fail(base::json::json_error(
                fmt::format("invalid length {}, expected struct Launch with 2 elements", value.size())));
        TRY(base::json::read_json(value[0], launch.path));
        TRY(base::json::read_json(value[1], launch.app_id));
    } else {
        TRY(base::json::read_record(value, {.name = "Launch"}, [&](auto& f) {
            f("path", launch.path, base::json::Need::required);
            // Not marked as required, so an entry without an app id can still be read.
            f("app_id", launch.app_id);
        }));
    }
    out = std::move(launch);
    return {};
}

base::json::Value write_json(const Launch& launch) {
    base::json::Value o = base::json::Value::object();
    o["path"] = launch.path;
    o["app_id"] = base::json::write_json(launch.app_id);
    return o;
}

} // namespace pelvaro::system

namespace pelvaro::engine {
namespace {

// False for an empty path, a folder or a missing file. With the error code, a failed file query
// also gives false and does not throw.
bool names_a_file(std::string_view path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(platform::machine().environment().native_path(path), ec);
}

std::optional<Launch> from_app_paths(platform::Hive hive, std::string_view exe) {
    auto key =
        system::key_if_present(hive, fmt::format("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\{}", exe),
                               platform::KeyAccess::read);
    // A key that cannot be read is treated like one that is absent: the program is simply not
    // found here.
    if (!key || !*key)
        return std::nullopt;
    auto value = system::value_if_present(**key, "");
    if (!value || !*value)
        return std::nullopt;
    auto text = system::registry_text(**value);
    if (!text)
        return std::nullopt;
    std::string_view path = *text;
    // Paths may be stored in quotes, which are not part of the file name and would make the file
    // check fail.
    while (path.starts_with('"'))
        path.remove_prefix(1);
    while (path.ends_with('"'))
        path.remove_suffix(1);
    // An entry left behind by a removed program points to no file and counts as not found.
    if (!names_a_file(path))
        return std::nullopt;
    return Launch{std::string(path), std::nullopt};
}

} // namespace

std::unique_ptr<Engine> new_engine(std::string helper_path, ProgramPlaces places) {
    auto engine = std::make_unique<Engine>();
    engine->helper_path = std::move(helper_path);
    engine->scanner = system::new_process_scanner();
    engine->places = std::move(places);
    return engine;
}

Result<ProgramPlaces> load_program_places(store::Database& db) {
    auto text = TRY(store::get_setting(db, "places"));
    ProgramPlaces places;
    if (!text)
        return places;
    auto value = base::json::parse(*text);
    // Text that cannot be parsed or read gives an empty map and no error, since places can be
    // learned again. Returning a new map drops whatever was read up to the failure.
    if (!value || !base::json::read_json(*value, places))
        return ProgramPlaces{};
    return places;
}

std::vector<system::ProcessEntry> scan_engine_processes(Engine& engine) {
    // Scans share the engine's one scanner, so they run one after another.
    std::lock_guard lock(engine.scanner_lock);
    return system::scan_processes(engine.scanner);
}

void learn_program_places(store::Database& db, Engine& engine, const std::vector<system::ProcessEntry>& processes) {
    // If the profiles cannot be loaded, nothing is learned and the caller is not told.
    if (auto profiles = load_profiles(db))
        learn_program_places(db, engine, *profiles, processes);
}

void learn_program_places(store::Database& db, Engine& engine, const std::vector<Profile>& profiles,
                          const std::vector<system::ProcessEntry>& processes) {
    std::lock_guard lock(engine.places_lock);
    bool changed = false;
    for (const auto& profile : profiles) {
        for (const auto& rule : profile.programs) {
            auto key = base::to_lower(rule.exe);
            auto known = engine.places.find(key);
            // A known place is kept as long as its file exists; after a move or reinstall the
            // running process supplies the new path.
            if (known != engine.places.end() && names_a_file(known->second.path))
                continue;
            auto running = system::find_program(processes, rule.exe, rule.hint);
            if (!running || !names_a_file(running->path))
                continue;
            engine.places[key] = Launch{running->path, running->app_id};
            changed = true;
        }
    }
    // Saved only after a change, so repeated scans do not write each time. The result is ignored
    // because the map in memory already holds the new places.
    if (changed)
        (void)store::set_setting(db, "places", base::json::write_compact(base::json::write_json(engine.places)));
}

std::optional<Launch> locate_program(Engine& engine, std::string_view exe) {
    std::optional<Launch> entry;
    {
        // The entry is copied under the lock, so the file and registry checks below run without
        // holding it.
        std::lock_guard lock(engine.places_lock);
        auto it = engine.places.find(base::to_lower(exe));
        if (it != engine.places.end())
            entry = it->second;
    }
    // With an app id the entry is used without checking its file; otherwise the file must still
    // exist.
    if (entry && (entry->app_id || names_a_file(entry->path)))
        return entry;
    // The user's own entry takes precedence over the one for the whole machine.
    if (auto found = from_app_paths(platform::Hive::current_user, exe))
        return found;
    return from_app_paths(platform::Hive::local_machine, exe);
}

bool wsl_running(Engine& engine) {
    auto processes = scan_engine_processes(engine);
    return std::ranges::any_of(
        processes, [](const system::ProcessEntry& p) { return base::ascii_equal_ignore_case(p.name, "vmmemWSL"); });
}

// Only a program that could not be run is an error here. The exit code is left to the caller, as
// shutdown_wsl shows.
Result<platform::ConsoleRun> run_hidden_console(std::string_view program, const std::vector<std::string>& arguments) {
    auto run = platform::machine().shell().run_hidden(program, arguments);
    if (!run)
        return base::fail(system::os_io_error(run.error()));
    return std::move(*run);
}

Result<void> shutdown_wsl() {
    auto folder = platform::machine().environment().variable("WINDIR");
    // Falls back to the usual folder when the variable is missing or is not valid UTF-8. The full
    // path then avoids a search for wsl.exe.
    std::string windows = folder && base::is_valid_utf8(*folder) ? *folder : "C:\\Windows";
    auto run = TRY(run_hidden_console(windows + "\\System32\\wsl.exe", {"--shutdown"}));
    if (run.exit_code != 0)
        return base::fail(base::message_error("WSL ließ sich nicht beenden."));
    return {};
}

} // namespace pelvaro::engine
