#pragma once

// Small helpers over the simulated machine's SQLite file. A failure of the file itself throws:
// the ports turn it into an OS error, vokt-sim and the tests report it.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::platform::sim {

class SimDbError : public std::runtime_error {
public:
    SimDbError(const std::string& what, int code_, std::string message_)
        : std::runtime_error(what), code(code_), message(std::move(message_)) {}
    int code = 0;        // SQLite's extended result code
    std::string message; // SQLite's own text
};

class Stmt {
public:
    Stmt(sqlite3* db, std::string_view sql);
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(stmt_); }

    Stmt& bind(int index, std::string_view text);
    Stmt& bind(int index, std::int64_t value);
    Stmt& bind_blob(int index, const std::vector<std::uint8_t>& bytes);
    Stmt& bind_null(int index);

    bool step();
    void run() {
        while (step()) {
        }
    }

    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::int64_t integer(int column) const;
    std::vector<std::uint8_t> blob(int column) const;
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, std::string_view sql);

// BEGIN IMMEDIATE ... COMMIT, rolled back when the scope is left by an exception.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db) : db_(db) { exec(db_, "BEGIN IMMEDIATE"); }
    ~WriteTransaction() {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        exec(db_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

} // namespace pelvaro::platform::sim
