/*
 * Puts an installation back in a fixed order: the install folder is deleted and filled again from
 * the saved copy, then the database file is swapped, then the version shown by Windows is
 * corrected. The first three steps hand their error up through TRY, so a failed one ends the
 * roll-back before the later ones start. Folder work goes through the retry helper, while the
 * database swap gets one attempt.
 */
#include "supervisor/rollback.hpp"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "core/base/file_bytes.hpp"
#include "core/store/backup.hpp"
#include "supervisor/path_match.hpp"

namespace pelvaro::supervisor {
namespace {

namespace fs = std::filesystem;

std::unexpected<base::CoreError> fail_io(const std::error_code& ec) {
    return base::fail(base::io_error_from(ec));
}

// Adds to the whole file name instead of replacing its extension: "app.db" becomes "app.db-wal",
// the name SQLite gives its log.
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    return fs::path(path.native() + std::string(suffix));
}

std::string text_value(const platform::OsResult<platform::RegValue>& value) {
    if (!value || (value->type != platform::RegType::sz && value->type != platform::RegType::expand_sz))
        return {};
    return platform::decode_utf16le(value->data);
}

std::string_view without_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

} // namespace

Result<void> retry_folder_step(const base::Clock& clock, const std::function<Result<void>()>& step) {
    // With 20 attempts and 500 ms after each, a step that keeps failing takes at least 10 s before
    // the 21st call gives the error.
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        if (step())
            return {};
        clock.sleep_for(kFolderPause);
    }
    return step();
}

Result<void> roll_back(const update::Job& job, const fs::path& previous, const Context& context) {
    // The folder goes first so that files only the failed version brought along do not stay beside
    // the restored ones.
    TRY(retry_folder_step(*context.clock, [&] { return remove_dir_if_exists(job.install_dir); }));
    TRY(retry_folder_step(*context.clock, [&] { return copy_dir_recursive(previous, job.install_dir); }));
    TRY(restore_database(job.database_backup, job.database));
    if (platform::Machine* machine = context.machine())
        set_uninstall_version(*machine, job.install_dir, job.from);
    return {};
}

Result<void> restore_database(const fs::path& backup, const fs::path& database) {
    TRY(store::check_backup(backup));
    // The copy lies beside the database, so the rename stays within one folder and replaces the
    // live file in one step; a copy that fails leaves the live file as it was.
    auto incoming = with_suffix(database, ".neu");
    TRY(base::copy_file_fresh(backup, incoming));
    std::error_code ec;
    // The old log would be replayed into the new file at its next opening.
    fs::remove(with_suffix(database, "-wal"), ec);
    fs::remove(with_suffix(database, "-shm"), ec);
    fs::rename(incoming, database, ec);
    if (ec)
        return fail_io(ec);
    return {};
}

Result<void> remove_dir_if_exists(const fs::path& folder) {
    std::error_code ec;
    (void)fs::status(folder, ec);
    if (ec)
        return {};
    fs::remove_all(folder, ec);
    if (ec)
        return fail_io(ec);
    return {};
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec)
        return fail_io(ec);
    fs::directory_iterator it(source, ec);
    if (ec)
        return fail_io(ec);
    // A failing increment also ends the loop, since it turns the iterator into the end; the check
    // behind the loop tells that from a finished folder.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        auto name = entry.path().filename();
        bool link = entry.is_symlink(ec);
        // is_directory follows links, so the link test comes first; only real folders are entered,
        // and a link back to a parent cannot make the recursion endless.
        bool real_folder = !ec && !link && entry.is_directory(ec);
        if (ec)
            return fail_io(ec);
        if (real_folder) {
            TRY(copy_dir_recursive(entry.path(), target / name));
            continue;
        }
        TRY(base::copy_file_fresh(entry.path(), target / name));
    }
    if (ec)
        return fail_io(ec);
    return {};
}

Result<void> with_rollback_error(const Result<void>& rolled_back, const base::CoreError& failure) {
    // Success says only that the roll-back worked; `failure` is then dropped, so a caller that
    // wants it reported must do that itself.
    if (rolled_back)
        return {};
    return base::fail(base::message_error(fmt::format("{} Auch das Zurückrollen ist fehlgeschlagen: {}",
                                                      base::format_core_error(failure),
                                                      base::format_core_error(rolled_back.error()))));
}

void set_uninstall_version(platform::Machine& machine, const fs::path& install_dir, std::string_view version) {
    using platform::Hive;
    using platform::KeyAccess;
    auto& registry = machine.registry();
    auto root = registry.open_key(Hive::current_user, kUninstallKey, KeyAccess::read);
    if (!root)
        return;
    auto names = registry.subkey_names(*root);
    if (!names)
        return;
    // Installers write the folder in Windows form; a native form counts as well.
    const std::string native = install_dir.string();
    const std::string windows = machine.environment().windows_path(install_dir);
    for (const auto& name : *names) {
        auto key =
            registry.open_key(Hive::current_user, fmt::format("{}\\{}", kUninstallKey, name), KeyAccess::set_value);
        if (!key)
            continue;
        std::string value = text_value(registry.query_value(*key, "InstallLocation"));
        // A view into `value`, which must outlive the comparisons below.
        std::string_view location = without_quotes(value);
        if (same_folder(location, native) || same_folder(location, windows))
            (void)registry.set_value(*key, "DisplayVersion", platform::reg_text(version));
    }
}

} // namespace pelvaro::supervisor
