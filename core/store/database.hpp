#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

        // What `read` gives, kept under `key` and handed out again for as long as nothing can have
        // changed the file since it was read: no statement of this connection that may write, no
        // restore into it, no commit of another connection or process. A failed read is not kept.
        template <class T> Result<T> remembered(std::string_view key, const std::function<Result<T>(Lock&)>& read);

    private:
        friend class Database;
        explicit Lock(Database& db) : db_(&db), guard_(db.mutex_) {}
        Result<std::pair<std::uint64_t, std::int64_t>> content_version();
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
    struct Kept {
        std::pair<std::uint64_t, std::int64_t> version; // the connection's writes, PRAGMA data_version
        std::any value;
    };

    std::filesystem::path path_;
    std::mutex mutex_;
    sqlite::Connection connection_;
    const base::Clock* clock_;
    std::map<std::string, Kept, std::less<>> kept_; // under mutex_
};

template <class T>
Result<T> Database::Lock::remembered(std::string_view key, const std::function<Result<T>(Lock&)>& read) {
    // Taken before the read: a commit of another process in between moves it again.
    auto version = content_version();
    if (!version)
        return read(*this);
    auto& kept = db_->kept_;
    auto found = kept.find(key);
    if (found != kept.end() && found->second.version == *version)
        if (const T* value = std::any_cast<T>(&found->second.value))
            return *value;
    Result<T> value = read(*this);
    if (value)
        kept.insert_or_assign(std::string(key), Kept{*version, *value});
    else if (found != kept.end())
        kept.erase(found);
    return value;
}

// Opens or creates the database, sets its PRAGMAs and migrates it to the current schema.
Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& path,
                                                const base::Clock& clock = base::system_clock());

// The schema version stored in the file's header.
Result<std::int64_t> read_user_version(sqlite::Connection& connection);

} // namespace pelvaro::store
