#include "app/commands/settings_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "app/files/backup_folder.hpp"
#include "app/files/file_dialogs.hpp"
#include "app/files/file_name.hpp"
#include "app/files/text_file.hpp"
#include "app/hotkeys/hotkey_actions.hpp"
#include "app/ipc/events.hpp"
#include "app/state/app.hpp"
#include "app/state/setup.hpp"
#include "app/windows/overlay_window.hpp"
#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/engine/profile.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/backup.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/store/themes.hpp"
#include "core/update/hand_over.hpp"
#include "core/update/http_client.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;
using base::json::write_json;

constexpr std::string_view kBackupArea = "Backup";
constexpr std::string_view kAppArea = "App";
constexpr std::string_view kSettingsArea = "Einstellungen";

constexpr std::string_view kBackupFilterName = "Pelvaro-Backup";
constexpr std::string_view kBackupExtension = "db";
constexpr std::string_view kLogFilterName = "Text";
constexpr std::string_view kLogExtension = "txt";
constexpr std::string_view kLicenseFile = "Lizenzen.txt";
constexpr std::string_view kUninstaller = "uninstall.exe";

constexpr std::string_view kSessionBlocksRestore =
    "Bitte zuerst das aktive Profil deaktivieren. Sonst ginge die Sicherung der Originalwerte verloren.";
constexpr std::string_view kSessionBlocksUninstall =
    "Bitte zuerst das aktive Profil deaktivieren, damit alle Einstellungen zurückgesetzt sind.";
constexpr std::string_view kMeasurementRuns = "Es läuft eine Messung. Bitte zuerst beenden.";
constexpr std::string_view kUninstallerMissing = "Der Deinstaller fehlt. Bitte entferne Pelvaro über die "
                                                 "Windows-Einstellungen unter „Installierte Apps“.";

// The text of the failing add-on or system call without our German prefix, for a sentence of
// our own around it.
std::string own_text(const base::CoreError& error) {
    return base::core_error_source(error).value_or(base::format_core_error(error));
}

// --- settings ---

Result<Value> save_settings(CommandInputs& in) {
    App& app = in.app();
    const auto& value = in.arg<store::Settings>("value");
    // Only to prove the certificate can be used; the client itself is built anew for each check.
    TRY(update::make_http_agent(value.update_ca_pem));

    store::Settings previous;
    {
        std::lock_guard lock(app.settings_lock);
        previous = store::load_settings(*app.db);
        TRY(store::store_settings(*app.db, value));
    }

    if (value.hotkeys != previous.hotkeys)
        apply_hotkeys(in.handle());
    if (value.overlay != previous.overlay)
        redecide_overlay_window(in.handle(), app, value.overlay);
    send_settings_changed(in.handle(), value);
    return Value(nullptr);
}

// --- themes ---

Result<Value> export_theme(CommandInputs& in) {
    const auto& theme = in.arg<store::Theme>("theme");
    // Checked before the dialog: a theme that cannot be written asks the user nothing.
    auto text = TRY(store::theme_file_text(theme));
    auto file_name = fmt::format("{}.{}", sanitize_file_name(theme.name), store::kThemeFileExtension);
    return Value(
        TRY(pick_save_file(in.handle(), file_name, store::kThemeFileFilterName, store::kThemeFileExtension, text)));
}

Result<Value> import_theme(CommandInputs& in) {
    auto path = pick_open_file(in.handle(), store::kThemeFileFilterName, store::kThemeFileExtension);
    if (!path)
        return Value(nullptr);
    auto text = TRY(read_text_file(*path, store::kThemeFileMaxBytes));
    return store::write_json(TRY(store::import_theme_file(*in.app().db, text)));
}

Result<Value> delete_theme(CommandInputs& in) {
    TRY(store::remove_theme(*in.app().db, in.arg<std::string>("id")));
    return Value(nullptr);
}

// --- log ---

Result<Value> list_log(CommandInputs& in) {
    return write_json(TRY(store::query_log(*in.app().db, in.arg<std::optional<std::string>>("level"),
                                           in.arg<std::string>("search"), store::kLogListLimit)));
}

Result<Value> export_log(CommandInputs& in) {
    auto rows = TRY(store::query_log(*in.app().db, std::nullopt, "", store::kLogExportLimit));
    return Value(TRY(pick_save_file(in.handle(), store::kLogExportFileName, kLogFilterName, kLogExtension,
                                    store::collect_log_rows(rows))));
}

// --- backups ---

Result<Value> list_backups(CommandInputs& in) {
    std::vector<store::BackupFile> files;
    // A folder that is missing or unreadable simply holds no backups yet.
    if (auto listing = store::list_folder(in.app().data_dir / kBackupsFolder))
        files = store::collect_backup_files(*listing);
    std::ranges::stable_sort(files, std::ranges::greater{}, &store::BackupFile::date);
    return write_json(files);
}

Result<Value> create_backup(CommandInputs& in) {
    App& app = in.app();
    if (in.arg<bool>("external")) {
        auto default_name =
            fmt::format("Pelvaro-Backup-{}.db", base::format_local(app.db->clock().wall_now(), "%Y-%m-%d"));
        auto choice = in.handle().dialogs().save_file(
            FileFilter{std::string(kBackupFilterName), std::string(kBackupExtension)}, default_name);
        if (choice.kind == DialogChoice::Kind::cancelled)
            return Value(false);
        if (choice.kind == DialogChoice::Kind::not_local)
            return base::fail(base::message_error(choice.error));
        // The online backup would otherwise write into the pages of whatever file is there.
        std::error_code ec;
        std::filesystem::remove(choice.path, ec);
        if (ec)
            return base::fail(base::io_error_from(ec));
        TRY(store::backup_database(*app.db, choice.path));
    } else {
        TRY(backup_to_folder(app, "manuell"));
    }
    store::log_info(*app.db, kBackupArea, "Backup erstellt.");
    return Value(true);
}

// A listed backup's name names a file of the backups folder and nothing outside it.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

// False for a path that names nothing or a folder; any other doubt is left to the backup check.
bool is_file_or_unknown(const std::filesystem::path& path) {
    std::error_code ec;
    auto type = std::filesystem::status(path, ec).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::directory;
}

Result<Value> restore_backup(CommandInputs& in) {
    App& app = in.app();
    if (TRY(engine::active_session(*app.db)))
        return base::fail(base::message_error(kSessionBlocksRestore));

    std::filesystem::path file;
    if (const auto& name = in.arg<std::optional<std::string>>("name")) {
        if (!is_plain_file_name(*name))
            return base::fail(base::message_error("Ungültiger Dateiname."));
        file = app.data_dir / kBackupsFolder / *name;
    } else {
        auto picked = pick_open_file(in.handle(), kBackupFilterName, kBackupExtension);
        if (!picked)
            return Value(false);
        file = std::move(*picked);
    }

    // Before anything is touched; SQLite would only say that it cannot open the file.
    if (!is_file_or_unknown(file))
        return base::fail(
            base::message_error(fmt::format("Die Sicherung „{}“ wurde nicht gefunden.",
                                            base::utf8_lossy(base::shorten_text(file.filename().string())))));
    TRY(store::check_backup(file));
    // The live database as it is now stays in the folder, whatever the restore does next.
    TRY(backup_to_folder(app, "vor-wiederherstellung"));
    TRY(store::restore_from_backup(*app.db, file));
    store::log_info(*app.db, kBackupArea, "Backup wiederhergestellt.");

    apply_hotkeys(in.handle());
    send_settings_changed(in.handle(), store::load_settings(*app.db));
    send_session_changed(in.handle());
    return Value(true);
}

// --- files and facts ---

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
    info["outcome"] = outcome ? update::outcome_to_json(*outcome) : Value(nullptr);
    // No benchmark part in this version, so no PresentMon to look for.
    info["presentmon"] = false;
    info["updateKey"] = !update::builtin_public_key().empty();
    info["version"] = kAppVersion;
    return info;
}

Result<Value> uninstall(CommandInputs& in) {
    App& app = in.app();
    if (benchmark_running(app))
        return base::fail(base::message_error(kMeasurementRuns));
    if (TRY(engine::active_session(*app.db)))
        return base::fail(base::message_error(kSessionBlocksUninstall));

    auto uninstaller = app.install_dir / kUninstaller;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(uninstaller, ec))
        return base::fail(base::message_error(kUninstallerMissing));

    const bool delete_data = in.arg<bool>("deleteData");
    store::log_info(*app.db, kAppArea,
                    delete_data ? "Deinstallation gestartet, Daten werden gelöscht."
                                : "Deinstallation gestartet, Daten bleiben erhalten.");
    std::vector<std::string> arguments{"/P"};
    if (delete_data)
        arguments.emplace_back("/DELETEAPPDATA");
    if (auto started = in.handle().launcher().start_program(uninstaller, arguments, std::nullopt); !started)
        return base::fail(base::message_error(
            fmt::format("Der Deinstaller konnte nicht gestartet werden ({}).", own_text(started.error()))));
    quit_app(in.handle());
    return Value(nullptr);
}

// --- login autostart ---

Result<Value> get_autostart(CommandInputs& in) {
    auto enabled = in.handle().login_autostart().is_enabled();
    if (!enabled)
        return base::fail(base::message_error(own_text(enabled.error())));
    return Value(*enabled);
}

Result<Value> set_autostart(CommandInputs& in) {
    const bool on = in.arg<bool>("on");
    auto& autostart = in.handle().login_autostart();
    if (auto changed = on ? autostart.enable() : autostart.disable(); !changed)
        return base::fail(
            base::message_error(fmt::format("Autostart konnte nicht geändert werden: {}", own_text(changed.error()))));
    store::log_info(*in.app().db, kSettingsArea, fmt::format("Windows-Autostart {}", on ? "ein" : "aus"));
    return Value(nullptr);
}

} // namespace

void add_settings_commands(CommandBodies& bodies) {
    bodies.set("save_settings", save_settings)
        .set("export_theme", export_theme)
        .set("import_theme", import_theme)
        .set("delete_theme", delete_theme)
        .set("list_log", list_log)
        .set("export_log", export_log)
        .set("list_backups", list_backups)
        .set("create_backup", create_backup)
        .set("restore_backup", restore_backup)
        .set("open_data_dir", open_data_dir)
        .set("open_licenses", open_licenses)
        .set("app_info", app_info)
        .set("uninstall", uninstall)
        .set("get_autostart", get_autostart)
        .set("set_autostart", set_autostart);
}

} // namespace pelvaro::app
