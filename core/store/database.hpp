#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/base/clock.hpp"
#include "core/base/result.hpp"
#include "core/store/sqlite.hpp"

namespace pelvaro::store {

using base::Result;

// Entry i turns schema version i into version i+1.
extern const std::array<std::string_view, 1> MIGRATIONS;
inline constexpr std::int64_t CURRENT_SCHEMA_VERSION = 1;

// The one connection of the process to pelvaro.db, behind a mutex. Every store function
// takes the lock for its own statements and releases it before it returns.
class Database {
public:
    class Lock {
    public:
        sqlite::Connection& connection() { return db_->connection_; }
        sqlite::Connection* operator->() { return &db_->connection_; }

    private:
        friend class Database;
        explicit Lock(Database& db) : db_(&db), guard_(db.mutex_) {}
        Database* db_;
        std::unique_lock<std::mutex> guard_;
    };

    Database(std::filesystem::path path, sqlite::Connection connection, const base::Clock& clock)
        : path_(std::move(path)), connection_(std::move(connection)), clock_(&clock) {}
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The clock behind every stamp the store writes.
    const base::Clock& clock() const { return *clock_; }

    Lock lock() { return Lock(*this); }

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    sqlite::Connection connection_;
    const base::Clock* clock_;
};

// Opens or creates the database, sets its PRAGMAs and migrates it to the current schema.
Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& path,
                                                const base::Clock& clock = base::system_clock());

// The schema version stored in the file's header.
Result<std::int64_t> read_user_version(sqlite::Connection& connection);

} // namespace pelvaro::store
