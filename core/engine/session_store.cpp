/*
 * Keeps optimisation sessions and their changes as rows in the tables sessions and session_items,
 * and answers questions about which changes still stand. A session is started, gets one item per
 * change, has item statuses updated as changes are undone, and is finished with a status worked
 * out from its items. One fixed manual session collects single switches beside the profile
 * sessions. The database lock is taken for one statement at a time, so a sequence of calls is not
 * atomic unless the caller holds something wider, such as the engine lock. The predicates at the
 * end work on loaded items without touching the database.
 */
#include "core/engine/session_store.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/base/uuid.hpp"
#include "core/system/measures/measures.hpp"

namespace pelvaro::engine {
namespace {

using base::json::Value;

// Reads by position, so it depends on the column order of the sessions table: its queries use
// SELECT * and start_session inserts without naming columns. Adding or moving a column means
// changing all of them together.
Result<Session> read_session_row(const store::sqlite::Statement& s) {
    return Session{
        .id = TRY(s.column_text(0)),
        .profile_id = TRY(s.column_text(1)),
        .profile_name = TRY(s.column_text(2)),
        .started_at = TRY(s.column_text(3)),
        .ended_at = TRY(s.column_optional_text(4)),
        .trigger = TRY(s.column_text(5)),
        .status = TRY(s.column_text(6)),
    };
}

// Absent text and text that does not parse both become JSON null, so one damaged value does not
// stop the whole item list from loading.
Value parse_or_null(const std::optional<std::string>& text) {
    if (!text)
        return nullptr;
    auto value = base::json::parse(*text);
    return value ? std::move(*value) : Value(nullptr);
}

// Expects the columns in the order load_session_items selects them. The session id is not among
// them; that caller fills it in.
Result<SessionItem> read_item_row(const store::sqlite::Statement& s) {
    SessionItem item;
    item.id = TRY(s.column_int64(0));
    item.kind = TRY(s.column_text(1));
    item.ref = TRY(s.column_text(2));
    item.title = TRY(s.column_text(3));
    item.original = parse_or_null(TRY(s.column_optional_text(4)));
    item.applied = parse_or_null(TRY(s.column_optional_text(5)));
    item.status = TRY(s.column_text(6));
    item.message = TRY(s.column_text(7));
    // The before and after texts are not stored but derived on each load. Measures describe their
    // two JSON values; for other kinds only an applied value of "started" means the program was
    // launched, and anything else reads as closed.
    if (item.kind == "measure") {
        item.before = system::describe_measure_value(item.ref, item.original);
        item.after = system::describe_measure_value(item.ref, item.applied);
    } else if (item.applied == "started") {
        item.before = "Lief nicht";
        item.after = "Gestartet";
    } else {
        item.before = "Lief";
        item.after = "Beendet";
    }
    return item;
}

// Binds the arguments to ?1, ?2 and so on in the order given, whatever order the placeholders have
// in the SQL. After the first failed bind the rest are skipped and that error is returned before
// the statement runs.
template <class... Args> Result<void> run(store::Database& db, std::string_view sql, const Args&... args) {
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare(sql));
    int index = 0;
    Result<void> bound;
    ((bound = bound ? stmt.bind(++index, args) : bound), ...);
    TRY(std::move(bound));
    return stmt.run();
}

// Both optional arguments bind to ?1, so a query may use the limit or the id but not both.
Result<std::vector<Session>> query_sessions(store::Database& db, std::string_view sql,
                                            const std::optional<std::int64_t>& limit = std::nullopt,
                                            std::optional<std::string_view> id = std::nullopt) {
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare(sql));
    if (limit)
        TRY(stmt.bind(1, *limit));
    if (id)
        TRY(stmt.bind(1, *id));
    std::vector<Session> sessions;
    while (TRY(stmt.step()))
        sessions.push_back(TRY(read_session_row(stmt)));
    return sessions;
}

bool status_in(const SessionItem& item, std::initializer_list<std::string_view> statuses) {
    return std::ranges::find(statuses, item.status) != statuses.end();
}

} // namespace

Value write_json(const Session& s) {
    return base::json::write_record([&](auto& f) {
        f("id", s.id);
        f("profileId", s.profile_id);
        f("profileName", s.profile_name);
        f("startedAt", s.started_at);
        f("endedAt", s.ended_at);
        f("trigger", s.trigger);
        f("status", s.status);
    });
}

Value write_json(const SessionItem& i) {
    return base::json::write_record([&](auto& f) {
        f("id", i.id);
        f("kind", i.kind);
        f("ref", i.ref);
        f("title", i.title);
        f("status", i.status);
        f("message", i.message);
        f("before", i.before);
        f("after", i.after);
    });
}

Value write_json(const SessionReport& r) {
    Value o = Value::object();
    o["session"] = write_json(r.session);
    o["items"] = base::json::write_json(r.items);
    return o;
}

// The id and start time are made here; the end time stays NULL until finish_session, and the
// status "active" is what active_session looks for.
Result<std::string> start_session(store::Database& db, std::string_view profile_id, std::string_view profile_name,
                                  std::string_view trigger) {
    auto id = base::new_uuid_v4();
    auto now = base::now_rfc3339(db.clock());
    TRY(run(db, "INSERT INTO sessions VALUES(?1,?2,?3,?4,NULL,?5,'active')", std::string_view(id), profile_id,
            profile_name, std::string_view(now), trigger));
    return id;
}

// The fixed id also serves as profile id. Since the status is "manual" and not "active",
// active_session does not pick this row up. measure_on checks session_exists before calling this.
Result<void> create_manual_session(store::Database& db, std::string_view time) {
    return run(db, "INSERT INTO sessions VALUES(?1,?1,'Einzelne Optimierungen',?2,NULL,'manual','manual')",
               kManualSessionId, time);
}

Result<bool> session_exists(store::Database& db, std::string_view id) {
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare("SELECT 1 FROM sessions WHERE id=?1"));
    TRY(stmt.bind(1, id));
    return TRY(stmt.step());
}

// No active session is an empty optional, not an error. Should several rows be active, the latest
// start time wins.
Result<std::optional<Session>> active_session(store::Database& db) {
    auto sessions =
        TRY(query_sessions(db, "SELECT * FROM sessions WHERE status='active' ORDER BY started_at DESC LIMIT 1"));
    if (sessions.empty())
        return std::optional<Session>();
    return std::optional<Session>(std::move(sessions.front()));
}

Result<Session> load_session(store::Database& db, std::string_view id) {
    auto sessions = TRY(query_sessions(db, "SELECT * FROM sessions WHERE id=?1", std::nullopt, id));
    if (sessions.empty())
        return base::fail(base::message_error("Die Sitzung wurde nicht gefunden."));
    return std::move(sessions.front());
}

// Leaves out the manual session; its literal id must stay equal to kManualSessionId. The rowid
// puts the later insert first when two start times are equal.
Result<std::vector<Session>> recent_sessions(store::Database& db, std::int64_t limit) {
    return query_sessions(db, "SELECT * FROM sessions WHERE id<>'manual' ORDER BY started_at DESC, rowid DESC LIMIT ?1",
                          limit);
}

// Stores both values as compact JSON text, which read_item_row parses back, and returns the new
// row's id for later set_item_status calls.
Result<std::int64_t> add_session_item(store::Database& db, std::string_view session_id, std::string_view kind,
                                      std::string_view ref, std::string_view title, const Value& original,
                                      const Value& applied, std::string_view status, std::string_view message) {
    auto original_text = base::json::write_compact(original);
    auto applied_text = base::json::write_compact(applied);
    auto lock = db.lock();
    auto stmt =
        TRY(lock->prepare("INSERT INTO session_items(session_id,kind,ref,title,original,applied,status,message) "
                          "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)"));
    TRY(stmt.bind(1, session_id));
    TRY(stmt.bind(2, kind));
    TRY(stmt.bind(3, ref));
    TRY(stmt.bind(4, title));
    TRY(stmt.bind(5, std::string_view(original_text)));
    TRY(stmt.bind(6, std::string_view(applied_text)));
    TRY(stmt.bind(7, status));
    TRY(stmt.bind(8, message));
    TRY(stmt.run());
    // SQLite keeps this id per connection, so it is read while the lock from the insert is still
    // held; otherwise another insert could replace it.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(lock->handle()));
}

Result<void> set_item_status(store::Database& db, std::int64_t item_id, std::string_view status,
                             std::string_view message) {
    return run(db, "UPDATE session_items SET status=?2,message=?3 WHERE id=?1", item_id, status, message);
}

// Ordering by id gives the items in the order they were added. The searches that walk the list
// backwards rely on this to find the newest item first.
Result<std::vector<SessionItem>> load_session_items(store::Database& db, std::string_view session_id) {
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare("SELECT id,kind,ref,title,original,applied,status,message FROM session_items "
                                  "WHERE session_id=?1 ORDER BY id"));
    TRY(stmt.bind(1, session_id));
    std::vector<SessionItem> items;
    while (TRY(stmt.step())) {
        items.push_back(TRY(read_item_row(stmt)));
        items.back().session_id = std::string(session_id);
    }
    return items;
}

Result<SessionReport> load_session_report(store::Database& db, std::string_view session_id) {
    auto session = TRY(load_session(db, session_id));
    return SessionReport{std::move(session), TRY(load_session_items(db, session_id))};
}

// Any item in "restore_failed" or "conflict" makes the session "partial", otherwise it becomes
// "restored"; other statuses do not count. It can run again after a retry: a session ended at
// 20:00 as partial may turn to restored at 21:00, while COALESCE keeps 20:00 as its end. The
// manual session stays as it is and is only reported.
Result<SessionReport> finish_session(store::Database& db, std::string_view session_id) {
    auto items = TRY(load_session_items(db, session_id));
    if (session_id != kManualSessionId) {
        bool open = std::ranges::any_of(items, [](const SessionItem& i) {
            return status_in(i, {"restore_failed", "conflict"});
        });
        auto now = base::now_rfc3339(db.clock());
        TRY(run(db, "UPDATE sessions SET status=?2, ended_at=COALESCE(ended_at,?3) WHERE id=?1", session_id,
                std::string_view(open ? "partial" : "restored"), std::string_view(now)));
    }
    return load_session_report(db, session_id);
}

// Finds the newest manual item for the ref that still stands, passing over "restored" and "failed"
// ones. With item 5 applied and item 9 failed for the same ref, item 5 is returned.
Result<std::optional<SessionItem>> open_manual_item(store::Database& db, std::string_view ref) {
    auto items = TRY(load_session_items(db, kManualSessionId));
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->ref == ref && status_in(*it, {"restore_failed", "conflict", "applied", "pending"}))
            return std::optional<SessionItem>(std::move(*it));
    return std::optional<SessionItem>();
}

// Unlike open_manual_item this ignores the status, so the result may be a failed or restored item.
// It returns a copy, which outlives a temporary list.
std::optional<SessionItem> last_item_for_ref(const std::vector<SessionItem>& items, std::string_view ref) {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->ref == ref)
            return *it;
    return std::nullopt;
}

// Only items with status "applied" count; a pending or failed one does not claim the measure for
// the active profile.
Result<bool> measure_in_active_session(store::Database& db, std::string_view ref) {
    auto active = TRY(active_session(db));
    if (!active)
        return false;
    auto items = TRY(load_session_items(db, active->id));
    return std::ranges::any_of(items, [&](const SessionItem& i) { return i.ref == ref && i.status == "applied"; });
}

// Catalogue measures use their own title. Otherwise the part after the first colon behind the
// prefix is the name: "autostart:x:My:App" gives "Autostart: My:App", since later colons belong to
// the name.
std::string item_title(std::string_view measure_id) {
    if (const auto* m = system::find_measure(measure_id))
        return std::string(m->title);
    std::string_view rest = measure_id;
    if (rest.starts_with("autostart:"))
        rest.remove_prefix(10);
    auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return fmt::format("Autostart: {}", measure_id);
    return fmt::format("Autostart: {}", rest.substr(colon + 1));
}

// Only the exe is lower-cased, the hint keeps its case. App.exe without a hint gives
// "program:app.exe|", the same key as with an empty hint.
std::string program_step_key(const ProgramRule& rule) {
    return fmt::format("program:{}|{}", base::to_lower(rule.exe), rule.hint.value_or(""));
}

// A "conflict" is left out here, although open_manual_item counts it as open.
bool is_restorable(const SessionItem& item) {
    return status_in(item, {"restore_failed", "applied", "pending"});
}
bool is_open_program_step(const SessionItem& item) {
    return item.kind == "program" && is_restorable(item);
}
bool is_applied_or_pending(const SessionItem& item) {
    return status_in(item, {"applied", "pending"});
}
// Wider than is_restorable: failed and conflicting measures count too, as only "restored" closes
// one.
bool is_open_measure(const SessionItem& item) {
    return item.kind == "measure" && item.status != "restored";
}

// Compares with the first item's original only. If two items changed 1 to 2 and then 2 to 3, a
// current value of 1 has reached the origin and 2 has not. A failed reading or an empty group
// gives false.
bool origin_reached(const OriginGroup& group) {
    return group.current && !group.items.empty() &&
           base::json::json_equal(*group.current, group.items.front().original);
}

// True when the current value matches none of the applied values. For a change from 1 to 2, both 3
// and the original 1 count as foreign. A failed reading gives false, as nothing is known then.
bool origin_is_foreign(const OriginGroup& group) {
    if (!group.current)
        return false;
    return std::ranges::none_of(
        group.items, [&](const SessionItem& i) { return base::json::json_equal(*group.current, i.applied); });
}

// Hides a group only if it is a foreign autostart entry whose current value reads the same as the
// first item's before text. Comparing the described text and not the JSON also hides values that
// differ only in details the description leaves out.
bool origin_shown(const OriginGroup& group) {
    if (!origin_is_foreign(group))
        return true;
    if (!group.ref.starts_with("autostart:") || !group.current)
        return true;
    return group.items.empty() ||
           system::describe_measure_value(group.ref, *group.current) != group.items.front().before;
}

} // namespace pelvaro::engine
