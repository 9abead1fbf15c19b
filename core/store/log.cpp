/*
 * Writes, searches, deletes and exports the rows of the log table. The three level helpers go
 * through append_log, and query_log returns rows newest first, which collect_log_rows turns round
 * for the export. Functions that touch the table take the Database lock themselves, and its mutex
 * is not recursive, so a caller must not already hold it.
 */
#include "core/store/log.hpp"

#include <chrono>

#include "core/base/time_text.hpp"

namespace pelvaro::store {

base::json::Value write_json(const LogEntry& entry) {
    return base::json::write_record([&](auto& field) {
        field("id", entry.id);
        field("at", entry.at);
        field("level", entry.level);
        field("area", entry.area);
        field("message", entry.message);
    });
}

void append_log(Database& db, std::string_view level, std::string_view area, std::string_view message) {
    auto lock = db.lock();
    // stamped under the lock, so stamps follow the order of the row ids
    std::string at = base::now_rfc3339(db.clock());
    // TRY needs a function returning a Result to leave from, and append_log returns nothing; the
    // lambda collects any failure so that it can be dropped in one place.
    auto insert = [&]() -> Result<void> {
        auto stmt = TRY(lock->prepare("INSERT INTO log(at,level,area,message) VALUES(?1,?2,?3,?4)"));
        TRY(stmt.bind(1, std::string_view(at)));
        TRY(stmt.bind(2, level));
        TRY(stmt.bind(3, area));
        TRY(stmt.bind(4, message));
        return stmt.run();
    };
    (void)insert();
}

void log_info(Database& db, std::string_view area, std::string message) {
    append_log(db, "info", area, message);
}
void log_warn(Database& db, std::string_view area, std::string message) {
    append_log(db, "warn", area, message);
}
void log_error(Database& db, std::string_view area, std::string message) {
    append_log(db, "error", area, message);
}

Result<std::vector<LogEntry>> query_log(Database& db, const std::optional<std::string>& level, std::string_view search,
                                        std::int64_t limit) {
    auto lock = db.lock();
    // A null level switches off the level filter, and an empty search matches every row. instr
    // takes % and _ literally, unlike LIKE. SQLite reads a negative limit as no limit.
    auto stmt =
        TRY(lock->prepare("SELECT id,at,level,area,message FROM log WHERE (?1 IS NULL OR level=?1)\n"
                          "         AND (instr(lower(message),lower(?2))>0 OR instr(lower(area),lower(?2))>0 OR ?2='') "
                          "ORDER BY id DESC LIMIT ?3"));
    TRY(stmt.bind(1, level));
    TRY(stmt.bind(2, search));
    TRY(stmt.bind(3, limit));
    std::vector<LogEntry> rows;
    while (TRY(stmt.step())) {
        rows.push_back(LogEntry{
            .id = TRY(stmt.column_int64(0)),
            .at = TRY(stmt.column_text(1)),
            .level = TRY(stmt.column_text(2)),
            .area = TRY(stmt.column_text(3)),
            .message = TRY(stmt.column_text(4)),
        });
    }
    return rows;
}

Result<void> clear_log_entries(Database& db) {
    auto lock = db.lock();
    // Ids do not start again at 1 afterwards, because the column is AUTOINCREMENT.
    return lock->exec("DELETE FROM log");
}

Result<std::uint64_t> prune_log(Database& db, std::uint32_t days) {
    // Widened to 64 bits before multiplying: 50000 days are 4320000000 seconds, more than 32 bits
    // hold. With 0 days the cutoff is the current time.
    auto cutoff = db.clock().wall_now() - std::chrono::seconds(std::int64_t{days} * 86400);
    std::string cutoff_text = base::format_rfc3339_local(cutoff);
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare("DELETE FROM log WHERE at < ?1"));
    TRY(stmt.bind(1, std::string_view(cutoff_text)));
    TRY(stmt.run());
    // Read while the lock is still held, since another thread's statement on this connection could
    // replace the count.
    return static_cast<std::uint64_t>(lock->changes());
}

std::string log_export_line(const LogEntry& entry) {
    std::string message = entry.message;
    // Tabs separate the columns and line ends separate the rows, so neither may remain in the
    // message. Every such character becomes one space: a CR LF pair leaves two.
    for (char& ch : message)
        if (ch == '\r' || ch == '\n' || ch == '\t')
            ch = ' ';
    return entry.at + "\t" + entry.level + "\t" + entry.area + "\t" + message + "\r\n";
}

std::string collect_log_rows(const std::vector<LogEntry>& newest_first) {
    std::string text;
    for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it)
        text += log_export_line(*it);
    return text;
}

} // namespace pelvaro::store
