/*
 * Opens SQLite connections and hands out prepared statements, transactions and online backups as
 * objects that clean up on destruction. A Connection keeps one compiled statement per SQL text;
 * prepare lends it to a Statement, whose destructor resets it for the next caller. The flags in
 * the shared CachedStatement decide which side finalizes it. The writes_ counter rises in exec,
 * prepare and Backup::start, before the statement or copy has changed anything. Error texts live
 * in the connection, so they are copied before another call can replace them.
 */
#include "core/store/sqlite.hpp"

#include <fmt/format.h>

namespace pelvaro::store::sqlite {
namespace {

base::CoreError error_of(int rc, sqlite3* db) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return base::SqliteError{rc, std::move(message)};
}

base::CoreError error_of_code(int rc) {
    return base::SqliteError{rc, sqlite3_errstr(rc)};
}

} // namespace

// Extended codes carry the primary one in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xFF gives 5, which is SQLITE_BUSY.
int primary_code(const base::CoreError& error) {
    const auto* e = error.as<base::SqliteError>();
    return e != nullptr ? (e->code & 0xFF) : 0;
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It holds the message, so it
        // is read before the close; without a handle the code alone has to do.
        auto error = db != nullptr ? error_of(sqlite3_extended_errcode(db), db) : error_of_code(rc);
        sqlite3_close_v2(db);
        return base::fail(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        drop_cache();
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        writes_ = other.writes_;
    }
    return *this;
}

Connection::~Connection() {
    drop_cache();
    sqlite3_close_v2(db_);
}

// A statement in use cannot be finalized under its holder. The holder's shared pointer keeps the
// flags alive after the map is cleared, and sqlite3_close_v2 keeps the database handle until the
// last statement is gone.
void Connection::drop_cache() {
    for (auto& [sql, cached] : cache_) {
        if (cached->in_use)
            cached->orphaned = true; // its Statement finalizes it
        else
            sqlite3_finalize(cached->stmt);
    }
    cache_.clear();
}

base::CoreError Connection::last_error() const {
    return error_of(sqlite3_extended_errcode(db_), db_);
}

Result<void> Connection::exec(std::string_view sql) {
    ++writes_; // a batch is not looked into
    std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return base::fail(last_error());
    return {};
}

// The cache key is the exact text, so a difference in spacing makes a second entry. SQLite
// compiles just the first statement of a text; a batch belongs in exec.
Result<Statement> Connection::prepare(std::string_view sql) {
    auto [entry, added] = cache_.try_emplace(std::string(sql));
    if (added)
        entry->second = std::make_shared<CachedStatement>();
    auto& cached = entry->second;
    if (!cached->in_use) {
        if (!cached->stmt) {
            int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                        &cached->stmt, nullptr);
            if (rc != SQLITE_OK) {
                // The error is copied before the cleanup. Erasing the entry also ends the
                // reference `cached`, so nothing may use it afterwards.
                auto error = last_error();
                sqlite3_finalize(cached->stmt);
                cache_.erase(entry);
                return base::fail(std::move(error));
            }
        }
        cached->in_use = true;
        if (sqlite3_stmt_readonly(cached->stmt) == 0)
            ++writes_;
        return Statement(cached->stmt, db_, cached);
    }
    // Sharing the lent statement would let one user reset the other's rows and bindings. This one
    // has no cache entry, so its Statement finalizes it.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        return base::fail(last_error());
    if (sqlite3_stmt_readonly(stmt) == 0)
        ++writes_;
    return Statement(stmt, db_);
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

Statement::~Statement() {
    // Without an entry the handle is this object's own, or null after a move, which
    // sqlite3_finalize accepts.
    if (!cached_) {
        sqlite3_finalize(stmt_);
        return;
    }
    if (cached_->orphaned) {
        sqlite3_finalize(stmt_);
        return;
    }
    // ready for the next use: no rows pending, no locks held, no values bound
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cached_->in_use = false;
}

Result<void> Statement::check_bind(int rc) {
    if (rc != SQLITE_OK)
        return base::fail(error_of(rc, db_));
    return {};
}

Result<void> Statement::bind(int index, std::nullptr_t) {
    return check_bind(sqlite3_bind_null(stmt_, index));
}

Result<void> Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind(int index, std::string_view text) {
    // an empty view may have no data at all, which SQLite would take for NULL
    const char* data = text.data() != nullptr ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be gone before the
    // first step.
    return check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}

Result<void> Statement::bind_blob(int index, const std::vector<std::uint8_t>& bytes) {
    return check_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return base::fail(error_of(sqlite3_extended_errcode(db_), db_));
}

Result<void> Statement::run() {
    while (TRY(step())) {
    }
    return {};
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

base::CoreError Statement::wrong_type(int column, std::string_view expected) const {
    // Indexed by SQLite's type codes, which run from 1 to 5, hence the empty slot 0.
    static constexpr const char* kTypes[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
    int type = sqlite3_column_type(stmt_, column);
    return base::SqliteError{0, fmt::format("Invalid column type {} at index: {}, name: {} (expected {})", kTypes[type],
                                            column, sqlite3_column_name(stmt_, column), expected)};
}

Result<std::int64_t> Statement::column_int64(int column) const {
    // Without this test SQLite would convert silently, turning the text "12abc" into 12 and NULL
    // into 0.
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER)
        return base::fail(wrong_type(column, "Integer"));
    return sqlite3_column_int64(stmt_, column);
}

Result<std::string> Statement::column_text(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT)
        return base::fail(wrong_type(column, "Text"));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // Taking the byte count keeps text with embedded zeros whole. The copy is needed because
    // SQLite's pointer does not outlive the next step or reset.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::optional<std::string>> Statement::column_optional_text(int column) const {
    if (is_null(column))
        return std::optional<std::string>();
    return TRY(column_text(column));
}

Result<std::optional<std::vector<std::uint8_t>>> Statement::column_optional_blob(int column) const {
    if (is_null(column))
        return std::optional<std::vector<std::uint8_t>>();
    if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB)
        return base::fail(wrong_type(column, "Blob"));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    // A blob of length zero comes back as a null pointer with size 0 and gives an empty vector,
    // which stays distinct from the empty optional for NULL.
    return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(data, data + size));
}

Result<Transaction> Transaction::begin_immediate(Connection& connection) {
    TRY(connection.exec("BEGIN IMMEDIATE"));
    return Transaction(connection);
}

Transaction::~Transaction() {
    // a failed statement may have ended the transaction already
    if (connection_ != nullptr && sqlite3_get_autocommit(connection_->handle()) == 0)
        (void)connection_->exec("ROLLBACK");
}

// If COMMIT fails, connection_ stays set and the destructor rolls back what is still open. After a
// success it is null, so commit must not be called a second time.
Result<void> Transaction::commit() {
    TRY(connection_->exec("COMMIT"));
    connection_ = nullptr;
    return {};
}

Result<Backup> Backup::start(Connection& destination, Connection& source) {
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (backup == nullptr)
        return base::fail(destination.last_error());
    ++destination.writes_;
    return Backup(backup);
}

Backup::~Backup() {
    if (backup_ != nullptr)
        sqlite3_backup_finish(backup_);
}

Result<StepOutcome> Backup::step(int pages) {
    int rc = sqlite3_backup_step(backup_, pages);
    if (rc == SQLITE_DONE)
        return StepOutcome::done;
    if (rc == SQLITE_OK)
        return StepOutcome::more;
    // A step sets no message on either connection (the destination's says "not an error"),
    // so the code's own text is the one that tells what went wrong.
    return base::fail(error_of_code(rc));
}

// SQLite releases the handle even when it reports an error, so the pointer is cleared first and
// the destructor leaves it alone. Success does not prove a full copy: it is also reported when no
// step failed but pages were left, so StepOutcome::done is the sign to go by.
Result<void> Backup::finish() {
    int rc = sqlite3_backup_finish(std::exchange(backup_, nullptr));
    if (rc != SQLITE_OK)
        return base::fail(error_of_code(rc));
    return {};
}

} // namespace pelvaro::store::sqlite
