#include "app/commands/system_commands.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/files/file_dialogs.hpp"
#include "app/state/app.hpp"
#include "app/state/start_error.hpp"
#include "core/base/text.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/engine/switches.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/system/measures/autostart.hpp"
#include "core/system/measures/measures.hpp"
#include "core/system/measures/nvidia.hpp"
#include "core/system/processes/programs.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

constexpr std::string_view kCloseLogArea = "Prozesse";
constexpr std::string_view kClosedText = "beendet";
constexpr std::string_view kWindowOpenText = "Fenster blieb offen, nichts erzwungen";
constexpr std::string_view kPlacesKey = "places";
// The catalogue category that follows the graphics vendor.
constexpr std::string_view kGpuCategory = "gpu";
// A picked program will run in the user's session, never in the services' session 0.
constexpr std::uint32_t kUserSession = 1;

struct Category {
    std::string_view id;
    std::string_view label;
};

// The optimisations page shows its sections in this order; "gpu" is shown as one of the vendors.
constexpr std::array<Category, 14> kCategories{{
    {"windows", "Windows"},
    {"background", "Hintergrundprozesse"},
    {"autostart", "Autostart"},
    {"services", "Windows-Dienste"},
    {"power", "Energieverwaltung"},
    {"nvidia", "NVIDIA"},
    {"amd", "AMD"},
    {"cpu", "CPU"},
    {"ram", "RAM"},
    {"disk", "Datenträger"},
    {"gaming", "Gaming"},
    {"network", "Netzwerk"},
    {"overlays", "Overlays"},
    {"recording", "Aufnahmeprogramme"},
}};

// Objects put together here come out with their keys in ascending byte order.
Value sorted_keys(const Value& object) {
    std::map<std::string, const Value*> members;
    for (auto it = object.begin(); it != object.end(); ++it)
        members.emplace(it.key(), &it.value());
    Value out = Value::object();
    for (const auto& [key, value] : members)
        out[key] = *value;
    return out;
}

Result<Value> list_processes(CommandInputs& in) {
    Value out = Value::array();
    for (const auto& entry : in.app().latest_processes.get())
        out.push_back(system::write_json(entry));
    return out;
}

Result<Value> snapshot(CommandInputs& in) {
    auto latest = in.app().latest_snapshot.get();
    return latest ? system::write_json(*latest) : Value(nullptr);
}

Result<Value> close_program(CommandInputs& in) {
    auto& db = *in.app().db;
    const auto& exe = in.arg<std::string>("exe");
    const auto timeout = std::chrono::seconds(store::load_settings(db).close_timeout_seconds);
    // A refusal (protected, our own ancestor, survivors) goes back to the page without a row.
    const bool window_open = TRY(system::close_running_program(exe, std::nullopt, timeout, db.clock()));
    store::log_info(db, kCloseLogArea, fmt::format("{}: {}", exe, window_open ? kWindowOpenText : kClosedText));
    return Value(!window_open);
}

// The known program's name, then the file's own description, then the file name.
std::string program_display_name(const std::string& exe, const std::string& path) {
    if (const auto* known = system::known_program(exe))
        return std::string(known->name);
    if (auto description = system::file_version_string(path, "FileDescription"))
        return *description;
    std::string_view name = exe;
    while (name.ends_with(".exe"))
        name.remove_suffix(4);
    return std::string(name);
}

Result<Value> pick_program(CommandInputs& in) {
    auto chosen = pick_open_file(in.handle(), "Programm", "exe");
    if (!chosen)
        return Value(nullptr);
    auto& app = in.app();
    const std::string exe = base::utf8_lossy(chosen->filename().native());
    // The dialog answers with a path of this file system; rules and places speak Windows paths.
    const std::string path = base::utf8_lossy(platform::machine().environment().windows_path(*chosen));
    auto [program_class, note] = system::classify_process(exe, path, kUserSession);
    auto name = program_display_name(exe, path);

    // Held until the answer is built, so that two picks store their maps one after the other.
    auto& engine = *app.engine;
    std::lock_guard lock(engine.places_lock);
    engine.places[base::to_lower(exe)] = system::Launch{path, std::nullopt};
    TRY(store::set_setting(*app.db, kPlacesKey, base::json::write_compact(base::json::write_json(engine.places))));

    Value out = Value::object();
    out["class"] = std::string(system::program_class_name(program_class));
    out["exe"] = exe;
    out["name"] = std::move(name);
    out["note"] = std::move(note);
    return out;
}

Result<Value> list_autostart(CommandInputs& in) {
    auto& db = *in.app().db;
    Value out = Value::array();
    for (const auto& entry : system::list_autostart_entries()) {
        auto item = TRY(engine::open_manual_item(db, entry.id));
        Value object = system::write_json(entry);
        object["changed"] = item.has_value();
        out.push_back(sorted_keys(object));
    }
    return out;
}

struct GpuVendors {
    bool amd = false;
    bool nvidia = false;
};

// The adapters of the latest snapshot, or of the registry before the loop has taken one.
GpuVendors gpu_vendors(App& app) {
    auto gpus = app.latest_snapshot.with([](const std::optional<system::Snapshot>& latest) {
        return latest ? std::optional(latest->gpus) : std::nullopt;
    });
    if (!gpus)
        gpus = system::list_display_adapters();
    GpuVendors vendors;
    for (const auto& gpu : *gpus) {
        vendors.amd = vendors.amd || gpu.vendor == "AMD";
        vendors.nvidia = vendors.nvidia || gpu.vendor == "NVIDIA";
    }
    return vendors;
}

Result<Value> list_measures(CommandInputs& in) {
    auto& app = in.app();
    auto& db = *app.db;
    const auto profiles = TRY(engine::load_profiles(db));
    std::vector<engine::SessionItem> active_items;
    if (auto session = TRY(engine::active_session(db)))
        active_items = TRY(engine::load_session_report(db, session->id)).items;

    const auto vendors = gpu_vendors(app);
    // A PC with neither vendor keeps the measure where most players look for it.
    const std::string_view gpu_shown_as = vendors.amd && !vendors.nvidia ? "amd" : "nvidia";

    Value measures = Value::array();
    for (const auto& def : system::measure_catalogue()) {
        system::MeasureStatus status{.def = &def};
        status.category = def.category == kGpuCategory ? gpu_shown_as : def.category;

        // A measure that cannot be read is listed with its reason; the list never fails for it.
        auto reading = system::read_measure(def.id);
        if (!reading)
            status.unavailable = base::format_core_error(reading.error());
        else if (reading->unavailable)
            status.unavailable = reading->unavailable;
        else {
            status.current = system::describe_measure_value(def.id, reading->value);
            status.optimized = system::is_measure_optimized(def.id, reading->value);
        }

        if (auto item = TRY(engine::open_manual_item(db, def.id))) {
            status.changed = true;
            if (item->status == "restore_failed" || item->status == "conflict")
                status.open = std::pair(item->id, item->message);
        }
        status.by_profile = std::ranges::any_of(
            active_items, [&](const engine::SessionItem& i) { return i.ref == def.id && i.status == "applied"; });
        for (const auto& profile : profiles)
            if (std::ranges::any_of(profile.measures,
                                    [&](const engine::MeasureRef& m) { return m.enabled && m.id == def.id; }))
                status.profiles.push_back(profile.name);

        Value object = system::write_json(status);
        Value depends = Value::array();
        for (auto id : def.depends)
            depends.push_back(engine::item_title(id));
        object["depends"] = std::move(depends);
        measures.push_back(sorted_keys(object));
    }

    Value categories = Value::array();
    for (const auto& c : kCategories)
        categories.push_back(Value::array({std::string(c.id), std::string(c.label)}));

    Value out = Value::object();
    out["categories"] = std::move(categories);
    out["hasAmd"] = vendors.amd;
    out["hasNvidia"] = vendors.nvidia;
    out["measures"] = std::move(measures);
    return out;
}

// The page reloads its lists itself after a switch; no event is sent.
Result<Value> set_measure(CommandInputs& in) {
    auto& app = in.app();
    const auto& id = in.arg<std::string>("id");
    auto item = in.arg<bool>("on") ? engine::measure_on(*app.engine, *app.db, id)
                                   : engine::measure_off(*app.engine, *app.db, id);
    return Value(TRY(std::move(item)).message);
}

Result<Value> quit(CommandInputs& in) {
    quit_app(in.handle());
    return Value(nullptr);
}

} // namespace

void add_system_commands(CommandBodies& bodies) {
    bodies.set("list_processes", list_processes)
        .set("snapshot", snapshot)
        .set("close_program", close_program)
        .set("pick_program", pick_program)
        .set("list_autostart", list_autostart)
        .set("list_measures", list_measures)
        .set("set_measure", set_measure)
        .set("quit_app", quit);
}

} // namespace pelvaro::app
