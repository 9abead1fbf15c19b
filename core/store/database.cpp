#include "core/store/database.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

namespace pelvaro::store {

const std::array<std::string_view, 1> MIGRATIONS{
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    " CREATE TABLE themes (id TEXT PRIMARY KEY, name TEXT NOT NULL, colors TEXT NOT NULL, updated_at TEXT NOT NULL);"
    " CREATE TABLE profiles (id TEXT PRIMARY KEY, position INTEGER NOT NULL, data TEXT NOT NULL);"
    " CREATE TABLE sessions (id TEXT PRIMARY KEY, profile_id TEXT NOT NULL, profile_name TEXT NOT NULL,"
    " started_at TEXT NOT NULL, ended_at TEXT, trigger TEXT NOT NULL, status TEXT NOT NULL);"
    " CREATE TABLE session_items (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE, kind TEXT NOT NULL, ref TEXT NOT NULL,"
    " title TEXT NOT NULL, original TEXT, applied TEXT, status TEXT NOT NULL, message TEXT NOT NULL DEFAULT '');"
    " CREATE TABLE benchmarks (id TEXT PRIMARY KEY, created_at TEXT NOT NULL, data TEXT NOT NULL, frames BLOB);"
    " CREATE TABLE prompts (game TEXT NOT NULL, profile_id TEXT NOT NULL, PRIMARY KEY (game, profile_id));"
    " CREATE TABLE log (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, level TEXT NOT NULL,"
    " area TEXT NOT NULL, message TEXT NOT NULL);"
    " CREATE INDEX log_at ON log(at);",
};

Result<std::pair<std::uint64_t, std::int64_t>> Database::Lock::content_version() {
    auto& connection = db_->connection_;
    auto stmt = TRY(connection.prepare("PRAGMA data_version"));
    if (!TRY(stmt.step()))
        return base::fail(base::SqliteError{SQLITE_ERROR, "data_version returned no row"});
    return std::pair{connection.writes(), TRY(stmt.column_int64(0))};
}

Result<std::int64_t> read_user_version(sqlite::Connection& connection) {
    auto stmt = TRY(connection.prepare("PRAGMA user_version"));
    if (!TRY(stmt.step()))
        return std::int64_t{0};
    return TRY(stmt.column_int64(0));
}

namespace {

Result<void> refuse_newer(std::int64_t version) {
    if (version <= CURRENT_SCHEMA_VERSION)
        return {};
    return base::fail(base::message_error(
        fmt::format("Die Datenbank stammt aus einer neueren App-Version (Schema {}, unterstützt bis {}). Bitte die "
                    "neuere Version installieren oder ein Backup wiederherstellen.",
                    version, CURRENT_SCHEMA_VERSION)));
}

// Switching a file to WAL rewrites its header from inside a read, where SQLite does not wait for
// another process that holds the write lock (it could deadlock) but fails at once with busy. Two
// processes opening a new file meet exactly there, so the switch waits here, as long as the busy
// timeout would.
Result<void> use_write_ahead_log(sqlite::Connection& connection, const base::Clock& clock) {
    constexpr auto kWait = std::chrono::milliseconds(10);
    constexpr int kTries = 500;
    for (int tried = 1;; ++tried) {
        auto switched = connection.exec("PRAGMA journal_mode=WAL;");
        if (switched || sqlite::primary_code(switched.error()) != SQLITE_BUSY || tried == kTries)
            return switched;
        clock.sleep_for(kWait);
    }
}

// Several processes may open a new file at once. The version read under the write lock is the one
// that counts: whoever got the lock first may have migrated meanwhile.
Result<void> migrate(sqlite::Connection& connection) {
    while (true) {
        auto transaction = TRY(sqlite::Transaction::begin_immediate(connection));
        std::int64_t version = TRY(read_user_version(connection));
        TRY(refuse_newer(version));
        auto next = static_cast<std::size_t>(std::max<std::int64_t>(version, 0));
        if (next >= MIGRATIONS.size())
            return transaction.commit();
        TRY(connection.exec(fmt::format("{} PRAGMA user_version={};", MIGRATIONS[next], next + 1)));
        TRY(transaction.commit());
    }
}

} // namespace

Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& path, const base::Clock& clock) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return base::fail(base::io_error_from(ec));
    }

    // On any failure below, the connection closes as it goes out of scope, which also
    // abandons an open migration transaction.
    auto connection = TRY(sqlite::Connection::open(path, sqlite::kOpenReadWriteCreate));
    // First of all: each later statement may meet another process opening the same file.
    TRY(connection.exec("PRAGMA busy_timeout=5000;"));
    // Before anything writes, so that a newer file is refused as it was, journal mode and all.
    std::int64_t version = TRY(read_user_version(connection));
    TRY(refuse_newer(version));
    TRY(use_write_ahead_log(connection, clock));
    TRY(connection.exec("PRAGMA foreign_keys=ON;"));
    if (version < static_cast<std::int64_t>(MIGRATIONS.size()))
        TRY(migrate(connection));

    return std::make_unique<Database>(path, std::move(connection), clock);
}

} // namespace pelvaro::store
