/*
 * Wraps prepared SQLite statements so that a failing call becomes a SimDbError. A Stmt is prepared
 * in its constructor, filled by the chainable bind calls, advanced by step() and read through the
 * column getters while a row is current. Parameters count from 1, columns from 0.
 */
#include "sim/sim_db.hpp"

namespace pelvaro::platform::sim {

namespace {
// The message is copied first, because SQLite's text lasts only until the next call on the
// connection.
[[noreturn]] void raise(sqlite3* db, std::string_view what) {
    std::string message = sqlite3_errmsg(db);
    throw SimDbError(std::string(what) + ": " + message, sqlite3_extended_errcode(db), message);
}
} // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    // On failure SQLite leaves stmt_ null, so nothing leaks although the destructor does not run
    // for a throwing constructor.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
        raise(db, sql);
}

Stmt& Stmt::bind(int index, std::string_view text) {
    // an empty view may have no data at all, which SQLite would take for NULL
    const char* data = text.data() != nullptr ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be gone before
    // step().
    if (sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        raise(db_, "bind");
    return *this;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        raise(db_, "bind");
    return *this;
}

Stmt& Stmt::bind_blob(int index, const std::vector<std::uint8_t>& bytes) {
    // a zero-length blob, not NULL
    static const std::uint8_t kEmpty = 0;
    const void* data = bytes.empty() ? &kEmpty : bytes.data();
    if (sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        raise(db_, "bind");
    return *this;
}

Stmt& Stmt::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        raise(db_, "bind");
    return *this;
}

// True means that a row is ready, false that the statement is finished.
bool Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    raise(db_, sqlite3_sql(stmt_));
}

// NULL reads as an empty string; use optional_text where the difference matters. The text is
// fetched before its length, since fetching may convert the value and change the byte count.
std::string Stmt::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Stmt::optional_text(int column) const {
    if (is_null(column))
        return std::nullopt;
    return text(column);
}

std::int64_t Stmt::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::vector<std::uint8_t> Stmt::blob(int column) const {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return p == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(p, p + n);
}

void exec(sqlite3* db, std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    std::string text(sql);
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        raise(db, sql);
}

} // namespace pelvaro::platform::sim
