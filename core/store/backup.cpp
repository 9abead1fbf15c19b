/*
 * Copies the live SQLite database into a backup file and back again, a batch of pages at a time,
 * and turns folder listings into backup records. backup_database writes a copy and then passes it
 * to check_backup. restore_from_backup runs the same check first, and restore_checked_backup uses
 * the version it found to choose between a direct copy and one migrated beforehand; both routes
 * end in copy_into_live. Page copying in either direction runs under the Database lock, so other
 * users of that lock wait until it is over.
 */
#include "core/store/backup.hpp"

#include <chrono>
#include <system_error>

#include "core/base/file_bytes.hpp"
#include "core/base/text.hpp"
#include "core/base/time_text.hpp"

namespace pelvaro::store {
namespace {

// Pages moved by one step call: a database of 250 pages takes three steps, of 100, 100 and 50.
constexpr int kPagesPerStep = 100;
constexpr int kBusyLimit = 3;
constexpr auto kBusyWait = std::chrono::milliseconds(100);

std::unexpected<base::CoreError> fail_message(std::string_view text) {
    return base::fail(base::message_error(text));
}

// The copy into the live database. Busy is retried twice after 100 ms; locked ends at once.
Result<void> copy_into_live(Database& db, const std::filesystem::path& source_path) {
    // Read-only and without create: a file that vanished since the check must never copy
    // an empty database over the live one.
    auto source = TRY(sqlite::Connection::open(source_path, sqlite::kOpenReadOnly));
    // Taken after the source has opened, and held through the whole copy, waits included, so no
    // store function can use the connection while its pages are being replaced.
    auto lock = db.lock();
    // The destination comes first and the source second. Swapping them would aim the copy at the
    // backup file; backup_database passes the live connection second.
    auto backup = TRY(sqlite::Backup::start(lock.connection(), source));
    int busy = 0;
    while (true) {
        auto step = backup.step(kPagesPerStep);
        if (step) {
            if (*step == sqlite::StepOutcome::done)
                break;
            continue;
        }
        // The count covers the whole copy and is not reset by a good step. The first and second
        // busy results give 1 and 2 and wait; the third gives 3 and falls through to the error
        // return.
        if (sqlite::primary_code(step.error()) == SQLITE_BUSY && ++busy < kBusyLimit) {
            db.clock().sleep_for(kBusyWait);
            continue;
        }
        return base::fail(std::move(step).error());
    }
    return backup.finish();
}

Result<void> use_rollback_journal(sqlite::Connection& connection) {
    auto stmt = TRY(connection.prepare("PRAGMA journal_mode=DELETE"));
    if (!TRY(stmt.step()) || TRY(stmt.column_text(0)) != "delete")
        return base::fail(base::SqliteError{SQLITE_ERROR, "cannot switch the copy to the rollback journal"});
    return {};
}

std::filesystem::path import_path_for(const std::filesystem::path& database_path) {
    auto path = database_path;
    // replace_extension adds the missing dot, so "pelvaro.db" becomes "pelvaro.import.db" in the
    // same folder.
    path.replace_extension("import.db");
    return path;
}

} // namespace

base::json::Value write_json(const BackupFile& file) {
    return base::json::write_record([&](auto& field) {
        field("name", file.name);
        field("date", file.date);
        field("size", file.size);
    });
}

Result<std::int64_t> check_backup(const std::filesystem::path& path) {
    auto connection = TRY(sqlite::Connection::open(path, sqlite::kOpenReadOnly));

    // The lambda catches errors from preparing and stepping, so that a file SQLite cannot read as
    // a database gets the message below instead of a raw SQLite error. A failure to open the file
    // has already returned unchanged.
    auto integrity = [&]() -> Result<std::string> {
        auto stmt = TRY(connection.prepare("PRAGMA integrity_check"));
        if (!TRY(stmt.step()))
            return base::fail(base::SqliteError{SQLITE_ERROR, "integrity_check returned no row"});
        return TRY(stmt.column_text(0));
    }();
    if (!integrity)
        return fail_message("Die Datei ist keine gültige Pelvaro-Sicherung.");
    // A sound database yields the single row "ok"; otherwise the first row describes a problem, so
    // reading one row is enough.
    if (*integrity != "ok")
        return fail_message("Die Sicherung ist beschädigt.");

    std::int64_t version = TRY(read_user_version(connection));
    // Every table of the schema: a restore replaces the whole database, so a missing table would
    // be lost for good.
    auto count_stmt = TRY(connection.prepare("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                                             "('settings','themes','profiles','sessions','session_items',"
                                             "'benchmarks','prompts','log')"));
    TRY(count_stmt.step());
    std::int64_t tables = TRY(count_stmt.column_int64(0));

    // A new SQLite file has user_version 0, which is refused here. The query counts just the
    // listed names, so extra tables do no harm while one missing table gives 7. A table added to
    // the schema must go into both the list and this number.
    if (version <= 0 || tables != 8)
        return fail_message("Die Datei ist keine Pelvaro-Sicherung.");
    if (version > CURRENT_SCHEMA_VERSION)
        return fail_message("Die Sicherung stammt aus einer neueren App-Version.");
    return version;
}

Result<std::int64_t> backup_database(Database& db, const std::filesystem::path& destination) {
    if (destination.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(destination.parent_path(), ec);
        if (ec)
            return base::fail(base::io_error_from(ec));
    }
    {
        // Held until the block ends, so this process cannot write through the connection between
        // two steps. The block also closes the target before check_backup opens the same file
        // again.
        auto lock = db.lock();
        auto target = TRY(sqlite::Connection::open(destination, sqlite::kOpenReadWriteCreate));
        auto backup = TRY(sqlite::Backup::start(target, lock.connection()));
        while (TRY(backup.step(kPagesPerStep)) != sqlite::StepOutcome::done) {
        }
        TRY(backup.finish());
        // The copy carries the live file's WAL mark in its header. A WAL file cannot be read on a
        // medium nobody may write to, and every reader leaves -wal and -shm beside it.
        TRY(use_rollback_journal(target));
    }
    return check_backup(destination);
}

Result<void> restore_from_backup(Database& db, const std::filesystem::path& backup) {
    std::int64_t version = TRY(check_backup(backup));
    return restore_checked_backup(db, backup, version);
}

Result<void> restore_checked_backup(Database& db, const std::filesystem::path& backup, std::int64_t version) {
    // Expects a version that check_backup returned, hence from 1 up to the current one; anything
    // that differs here is older.
    if (version == CURRENT_SCHEMA_VERSION)
        return copy_into_live(db, backup);

    // An older schema: migrate a copy beside the live database, then copy that in.
    auto import_path = import_path_for(db.path());
    TRY(base::copy_file_fresh(backup, import_path));
    // The block below closes the migrated copy before copy_into_live opens it read-only. Closing
    // the last connection lets SQLite move the WAL contents into the main file.
    std::error_code ec;
    { auto migrated = TRY(open_database(import_path, db.clock())); }
    TRY(copy_into_live(db, import_path));
    // The live database is already replaced at this point, so failing to delete the copy does not
    // fail the restore.
    std::filesystem::remove(import_path, ec);
    return {};
}

BackupFile backup_file_entry(const FolderEntry& entry) {
    return BackupFile{
        .name = base::utf8_lossy(entry.path.filename().string()),
        .date = base::format_rfc3339_local(entry.last_write),
        .size = entry.size,
    };
}

std::optional<BackupFile> backup_file_filter(const Result<FolderEntry>& entry) {
    // The extension is compared exactly, so "a.DB" is left out, and so are entries whose details
    // could not be read.
    if (!entry || entry->path.extension() != ".db")
        return std::nullopt;
    return backup_file_entry(*entry);
}

std::vector<BackupFile> collect_backup_files(const std::vector<Result<FolderEntry>>& listing) {
    std::vector<BackupFile> files;
    for (const auto& entry : listing)
        if (auto file = backup_file_filter(entry))
            files.push_back(std::move(*file));
    return files;
}

Result<std::vector<Result<FolderEntry>>> list_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return base::fail(base::io_error_from(ec));
    std::vector<Result<FolderEntry>> entries;
    // If increment fails, it sets ec and turns the iterator into the end iterator. The loop then
    // stops, and the error is appended after the entries already gathered.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        auto time = it->last_write_time(entry_ec);
        // The size is not asked for once the time has failed, because a successful second call
        // would clear entry_ec and hide the first error.
        auto size = entry_ec ? 0 : it->file_size(entry_ec);
        if (entry_ec) {
            entries.push_back(base::fail(base::io_error_from(entry_ec)));
            continue;
        }
        entries.push_back(FolderEntry{
            .path = it->path(),
            .last_write = std::chrono::file_clock::to_sys(time),
            .size = size,
        });
    }
    if (ec)
        entries.push_back(base::fail(base::io_error_from(ec)));
    return entries;
}

} // namespace pelvaro::store
