#pragma once

// A thin RAII layer over SQLite: connections, prepared statements with ?N parameters,
// and the online backup. Every failure becomes a CoreError of kind sqlite.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::store::sqlite {

using base::Result;

inline constexpr int kOpenReadWriteCreate =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
inline constexpr int kOpenReadOnly = SQLITE_OPEN_READONLY;

class Statement;

// A prepared statement the connection keeps for the next prepare of the same text.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
    bool orphaned = false; // the connection closed while a Statement still held it
};

class Connection {
public:
    static Result<Connection> open(const std::filesystem::path& path, int flags);

    Connection(Connection&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)), writes_(other.writes_) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs a batch of statements without results.
    Result<void> exec(std::string_view sql);
    // A statement of the text, compiled once per connection and reused: the store asks the same
    // few questions again and again. A text whose statement is still in use gets a fresh one.
    Result<Statement> prepare(std::string_view sql);

    std::int64_t changes() const;
    sqlite3* handle() const { return db_; }

    // Moves with every statement that may write (prepared or in a batch) and every backup into this
    // connection, whether it ran or changed anything. Commits of other connections do not move it.
    std::uint64_t writes() const { return writes_; }

    // The connection's current error as a CoreError.
    base::CoreError last_error() const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    void drop_cache();

    friend class Backup;

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::shared_ptr<CachedStatement>> cache_;
    std::uint64_t writes_ = 0;
};

class Statement {
public:
    Statement(Statement&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)),
          cached_(std::move(other.cached_)) {}
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as ?1, ?2 ... in the SQL text.
    Result<void> bind(int index, std::nullptr_t);
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, const std::optional<std::string>& text);
    Result<void> bind_blob(int index, const std::vector<std::uint8_t>& bytes);

    // true while a row is available, false when done.
    Result<bool> step();
    // Steps to the end, for statements without rows.
    Result<void> run();

    bool is_null(int column) const;
    Result<std::int64_t> column_int64(int column) const;
    Result<std::string> column_text(int column) const;
    Result<std::optional<std::string>> column_optional_text(int column) const;
    Result<std::optional<std::vector<std::uint8_t>>> column_optional_blob(int column) const;

private:
    friend class Connection;
    Statement(sqlite3_stmt* stmt, sqlite3* db, std::shared_ptr<CachedStatement> cached = nullptr)
        : stmt_(stmt), db_(db), cached_(std::move(cached)) {}
    Result<void> check_bind(int rc);
    base::CoreError wrong_type(int column, std::string_view expected) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    std::shared_ptr<CachedStatement> cached_;
};

// A write transaction taken at its start (BEGIN IMMEDIATE), so that what it reads first still holds
// when it writes, also against other processes. Rolled back unless committed.
class Transaction {
public:
    static Result<Transaction> begin_immediate(Connection& connection);
    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    Result<void> commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_ = nullptr;
};

enum class StepOutcome { more, done };

// One online-backup operation from a source to a destination connection.
class Backup {
public:
    static Result<Backup> start(Connection& destination, Connection& source);
    Backup(Backup&& other) noexcept : backup_(std::exchange(other.backup_, nullptr)) {}
    Backup(const Backup&) = delete;
    ~Backup();

    // Copies up to `pages` pages; the raw SQLite result code is kept in the error for busy handling.
    Result<StepOutcome> step(int pages);
    // Ends the copy; reports a failure the steps left behind.
    Result<void> finish();

private:
    explicit Backup(sqlite3_backup* backup) : backup_(backup) {}
    sqlite3_backup* backup_ = nullptr;
};

// The primary result code of a sqlite error (SQLITE_BUSY, ...), or 0 for other errors.
int primary_code(const base::CoreError& error);

} // namespace pelvaro::store::sqlite
