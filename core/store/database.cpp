#include "core/store/database.hpp"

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

Result<std::int64_t> read_user_version(sqlite::Connection& connection) {
    auto stmt = TRY(connection.prepare("PRAGMA user_version"));
    if (!TRY(stmt.step()))
        return std::int64_t{0};
    return TRY(stmt.column_int64(0));
}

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
    TRY(connection.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000;"));

    std::int64_t version = TRY(read_user_version(connection));
    if (version > CURRENT_SCHEMA_VERSION)
        return base::fail(base::message_error(fmt::format(
            "Die Datenbank stammt aus einer neueren App-Version (Schema {}, unterstützt bis {}). Bitte die neuere "
            "Version installieren oder ein Backup wiederherstellen.",
            version, CURRENT_SCHEMA_VERSION)));

    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(version, 0)); i < MIGRATIONS.size(); ++i)
        TRY(connection.exec(fmt::format("BEGIN; {} PRAGMA user_version={}; COMMIT;", MIGRATIONS[i], i + 1)));

    return std::make_unique<Database>(path, std::move(connection), clock);
}

} // namespace pelvaro::store
