#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/store/database.hpp"

namespace pelvaro::store {

struct LogEntry {
    std::int64_t id = 0;
    std::string at;
    std::string level;
    std::string area;
    std::string message;
};

base::json::Value write_json(const LogEntry& entry);

// Writing a log row never fails the caller: every failure is dropped.
void append_log(Database& db, std::string_view level, std::string_view area, std::string_view message);
void log_info(Database& db, std::string_view area, std::string message);
void log_warn(Database& db, std::string_view area, std::string message);
void log_error(Database& db, std::string_view area, std::string message);

// Newest first; a level must match exactly, the search text is found in message or area
// after SQLite's ASCII-only lower().
Result<std::vector<LogEntry>> query_log(Database& db, const std::optional<std::string>& level, std::string_view search,
                                        std::int64_t limit);
Result<void> clear_log_entries(Database& db);
// Deletes rows stamped before now minus `days` days; returns how many went.
Result<std::uint64_t> prune_log(Database& db, std::uint32_t days);

// The export text of rows given newest first: oldest first, one CR LF line each.
std::string collect_log_rows(const std::vector<LogEntry>& newest_first);
std::string log_export_line(const LogEntry& entry);

inline constexpr std::string_view kLogExportFileName = "Pelvaro-Protokoll.txt";
inline constexpr std::int64_t kLogExportLimit = 100000;
inline constexpr std::int64_t kLogListLimit = 500;

} // namespace pelvaro::store
