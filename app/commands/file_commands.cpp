/*
 * Opens the data folder and the licence text, reports facts about the program as JSON and hands
 * over to the uninstaller. Each body takes what it needs from CommandInputs and answers with a
 * JSON value, or with a failure that carries a German text for the user. The uninstall path runs
 * its checks first, starts the external program next and quits last, so a refusal or a failed
 * start leaves the app running.
 */
#include "app/commands/file_commands.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/bench/benchmark_start.hpp"
#include "app/ipc/arguments.hpp"
#include "app/state/app.hpp"
#include "app/state/start_error.hpp"
#include "core/engine/profile.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/update/hand_over.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

constexpr std::string_view kAppArea = "App";
constexpr std::string_view kLicenseFile = "Lizenzen.txt";
constexpr std::string_view kUninstaller = "uninstall.exe";

constexpr std::string_view kSessionBlocksUninstall =
    "Bitte zuerst das aktive Profil deaktivieren, damit alle Einstellungen zurückgesetzt sind.";
constexpr std::string_view kUninstallerMissing = "Der Deinstaller fehlt. Bitte entferne Pelvaro über die "
                                                 "Windows-Einstellungen unter „Installierte Apps“.";

// The launcher's refusal becomes a text that names the folder; success has nothing to report and
// answers null.
Result<Value> open_data_dir(CommandInputs& in) {
    const auto& folder = in.app().data_dir;
    if (!in.handle().launcher().open_folder(folder))
        return base::fail(base::message_error(fmt::format("{} konnte nicht gestartet werden.", folder.string())));
    return Value(nullptr);
}

// The licence text lies beside the program; this build has no resource folder apart from it.
Result<Value> open_licenses(CommandInputs& in) {
    auto program = in.handle().self_info().program_path();
    if (!program)
        return base::fail(base::message_error(own_text(program.error())));
    // program_path names the executable itself, so its parent is the folder to look in:
    // C:\X\app.exe leads to C:\X\Lizenzen.txt.
    auto file = program->parent_path() / kLicenseFile;
    if (!in.handle().launcher().open_file(file))
        return base::fail(base::message_error(fmt::format("{} konnte nicht gestartet werden.", file.string())));
    return Value(nullptr);
}

Result<Value> app_info(CommandInputs& in) {
    App& app = in.app();
    auto outcome = app.update_outcome.take();
    Value info = Value::object(); // keys in byte order
    info["dataDir"] = app.data_dir.string();
    info["icons"] = Value::array();
    for (auto icon : engine::PROFILE_ICONS)
        info["icons"].push_back(icon);
    info["kinds"] = Value::array();
    for (auto kind : engine::PROFILE_KINDS)
        info["kinds"].push_back(kind);
    // The key is present either way: null stands for no outcome to report.
    info["outcome"] = outcome ? update::outcome_to_json(*outcome) : Value(nullptr);
    // Only whether it was found goes to the page, not where.
    info["presentmon"] = find_presentmon().has_value();
    info["updateKey"] = !update::builtin_public_key().empty();
    info["version"] = kAppVersion;
    return info;
}

Result<Value> uninstall(CommandInputs& in) {
    App& app = in.app();
    if (benchmark_running(app))
        return base::fail(base::message_error(kMeasurementRuns));
    // An error while reading the session also ends the command here, so it cannot pass for "no
    // active profile".
    if (TRY(engine::active_session(*app.db)))
        return base::fail(base::message_error(kSessionBlocksUninstall));

    auto uninstaller = app.install_dir / kUninstaller;
    // With an error_code the check does not throw; a path that cannot be read yields false and
    // counts as missing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(uninstaller, ec))
        return base::fail(base::message_error(kUninstallerMissing));

    const bool delete_data = in.arg<bool>("deleteData");
    // Written before the start is tried, so the entry is there even when the start then fails.
    store::log_info(*app.db, kAppArea,
                    delete_data ? "Deinstallation gestartet, Daten werden gelöscht."
                                : "Deinstallation gestartet, Daten bleiben erhalten.");
    // With deleteData true the arguments are /P and /DELETEAPPDATA, otherwise /P alone.
    std::vector<std::string> arguments{"/P"};
    if (delete_data)
        arguments.emplace_back("/DELETEAPPDATA");
    if (auto started = in.handle().launcher().start_program(uninstaller, arguments, std::nullopt); !started)
        return base::fail(base::message_error(
            fmt::format("Der Deinstaller konnte nicht gestartet werden ({}).", own_text(started.error()))));
    // Reached only once the uninstaller has started; after a failed start the app stays open and
    // shows the reason.
    quit_app(in.handle());
    return Value(nullptr);
}

} // namespace

void add_file_commands(CommandBodies& bodies) {
    bodies.set("open_data_dir", open_data_dir)
        .set("open_licenses", open_licenses)
        .set("app_info", app_info)
        .set("uninstall", uninstall);
}

} // namespace pelvaro::app
