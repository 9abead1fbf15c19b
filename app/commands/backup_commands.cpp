#include "app/commands/backup_commands.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/files/backup_folder.hpp"
#include "app/files/file_dialogs.hpp"
#include "app/hotkeys/hotkey_actions.hpp"
#include "app/ipc/events.hpp"
#include "app/state/app.hpp"
#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/backup.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;
using base::json::write_json;

constexpr std::string_view kBackupArea = "Backup";
constexpr std::string_view kBackupFilterName = "Pelvaro-Backup";
constexpr std::string_view kBackupExtension = "db";

constexpr std::string_view kSessionBlocksRestore =
    "Bitte zuerst das aktive Profil deaktivieren. Sonst ginge die Sicherung der Originalwerte verloren.";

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

} // namespace

void add_backup_commands(CommandBodies& bodies) {
    bodies.set("list_backups", list_backups).set("create_backup", create_backup).set("restore_backup", restore_backup);
}

} // namespace pelvaro::app
