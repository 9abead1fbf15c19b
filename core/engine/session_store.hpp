/*
 * Declares the records for sessions and their items, the functions that store and load them, and
 * the predicates that sort items by what can still be undone. Items tie to their session by
 * session_id, and a SessionReport joins both for display. Callers that need several of these calls
 * to fit together hold the engine lock around them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/profile.hpp"
#include "core/store/database.hpp"

namespace pelvaro::engine {

// Doubles as the row's id and profile id, and recent_sessions repeats it as a literal in its SQL.
inline constexpr std::string_view kManualSessionId = "manual";

struct Session {
    std::string id;
    std::string profile_id;
    std::string profile_name;
    std::string started_at;
    // Empty until finish_session first ends the session; later calls keep that first time.
    std::optional<std::string> ended_at;
    std::string trigger;
    // "active" on start, then "partial" or "restored"; the manual session keeps "manual".
    std::string status;
};

struct SessionItem {
    std::int64_t id = 0;
    std::string session_id; // not written to JSON
    std::string kind;       // "measure" or "program"
    // Measure id for measures; OriginGroup collects items by it.
    std::string ref;
    std::string title;
    base::json::Value original; // not written to JSON
    base::json::Value applied;  // not written to JSON
    // The selections below know "pending", "applied", "failed", "restored", "restore_failed" and
    // "conflict".
    std::string status;
    std::string message;
    // Display texts worked out on loading from kind, ref and the two values; they have no column
    // of their own.
    std::string before;
    std::string after;
};

struct SessionReport {
    Session session;
    std::vector<SessionItem> items;
};

base::json::Value write_json(const Session& session);
base::json::Value write_json(const SessionItem& item);
base::json::Value write_json(const SessionReport& report);

Result<std::string> start_session(store::Database& db, std::string_view profile_id, std::string_view profile_name,
                                  std::string_view trigger);
Result<void> create_manual_session(store::Database& db, std::string_view time);
Result<bool> session_exists(store::Database& db, std::string_view id);
Result<std::optional<Session>> active_session(store::Database& db);
// Fails when the id is unknown, whereas active_session returns an empty optional when there is
// nothing to find.
Result<Session> load_session(store::Database& db, std::string_view id);
Result<std::vector<Session>> recent_sessions(store::Database& db, std::int64_t limit);
Result<std::int64_t> add_session_item(store::Database& db, std::string_view session_id, std::string_view kind,
                                      std::string_view ref, std::string_view title, const base::json::Value& original,
                                      const base::json::Value& applied, std::string_view status,
                                      std::string_view message);
Result<void> set_item_status(store::Database& db, std::int64_t item_id, std::string_view status,
                             std::string_view message);
Result<std::vector<SessionItem>> load_session_items(store::Database& db, std::string_view session_id);
Result<SessionReport> load_session_report(store::Database& db, std::string_view session_id);
// Call after the item statuses are written, since the session's final status is computed from
// them.
Result<SessionReport> finish_session(store::Database& db, std::string_view session_id);
Result<std::optional<SessionItem>> open_manual_item(store::Database& db, std::string_view ref);
std::optional<SessionItem> last_item_for_ref(const std::vector<SessionItem>& items, std::string_view ref);
Result<bool> measure_in_active_session(store::Database& db, std::string_view ref);

std::string item_title(std::string_view measure_id);
std::string program_step_key(const ProgramRule& rule);

// Item selections by status and kind.
bool is_restorable(const SessionItem& item);
bool is_open_program_step(const SessionItem& item);
bool is_applied_or_pending(const SessionItem& item);
bool is_open_measure(const SessionItem& item);

// One ref's items (in the order they were collected) and one reading of its current value.
struct OriginGroup {
    std::string ref;
    std::vector<SessionItem> items;
    std::optional<base::json::Value> current; // none when reading failed
    std::string read_error;                   // the reading's error text then
};

// A group can be both reached and foreign, because the original value usually is not one of the
// applied ones.
bool origin_reached(const OriginGroup& group);
bool origin_is_foreign(const OriginGroup& group);
bool origin_shown(const OriginGroup& group);

} // namespace pelvaro::engine
