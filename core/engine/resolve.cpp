/*
 * Settles changes that a session left open, either one item at a time or all of them back to their
 * first recorded value. collect_origins gathers the open changes of all sessions into one group
 * per setting, oldest change first; origin_to_item turns a group into a display row, and
 * reset_to_origins writes the groups back. Both entry points that change something hold
 * engine_lock throughout and leave the writing to the restore functions, which record the outcome
 * as an item status. finish_session comes after those statuses are set.
 */
#include "core/engine/resolve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/engine/profile_store.hpp"
#include "core/engine/restore.hpp"
#include "core/store/log.hpp"
#include "core/system/measures/measures.hpp"

namespace pelvaro::engine {
namespace {

using base::json::Value;

// An unknown id and an item its session no longer lists read the same to the user.
constexpr std::string_view kItemNotFound = "Eintrag nicht gefunden.";

// Finished sessions are included, because their items can still be open. The order does not
// matter, as collect_origins sorts the items itself.
Result<std::vector<std::string>> all_session_ids(store::Database& db) {
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare("SELECT id FROM sessions"));
    std::vector<std::string> ids;
    while (TRY(stmt.step()))
        ids.push_back(TRY(stmt.column_text(0)));
    return ids;
}

Result<std::string> session_of_item(store::Database& db, std::int64_t item_id) {
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare("SELECT session_id FROM session_items WHERE id=?1"));
    TRY(stmt.bind(1, item_id));
    if (!TRY(stmt.step()))
        return base::fail(base::message_error(kItemNotFound));
    return TRY(stmt.column_text(0));
}

// The restore functions write the new status to the database and not into the caller's copy, so it
// has to be read again.
Result<SessionItem> reload_item(store::Database& db, const SessionItem& item, std::string_view missing) {
    for (auto& fresh : TRY(load_session_items(db, item.session_id)))
        if (fresh.id == item.id)
            return std::move(fresh);
    return base::fail(base::message_error(missing));
}

} // namespace

Value write_json(const OriginItem& i) {
    return base::json::write_record([&](auto& f) {
        f("ref", i.ref);
        f("title", i.title);
        f("current", i.current);
        f("original", i.original);
        f("foreign", i.foreign);
        f("admin", i.admin);
        f("reboot", i.reboot);
    });
}

Value write_json(const ResultLine& l) {
    return base::json::write_record([&](auto& f) {
        f("title", l.title);
        f("ok", l.ok);
        f("message", l.message);
    });
}

// Just items in restore_failed or conflict can be resolved. With force a program is restarted
// whatever its profile says, and a measure is overwritten even if its value was changed since. A
// restore that fails again is no error here: it shows as the item's status in the report.
Result<SessionReport> resolve_session_item(Engine& engine, store::Database& db, std::int64_t item_id, bool force) {
    std::lock_guard lock(engine.engine_lock);
    auto session_id = TRY(session_of_item(db, item_id));
    auto items = TRY(load_session_items(db, session_id));
    auto it = std::ranges::find(items, item_id, &SessionItem::id);
    if (it == items.end())
        return base::fail(base::message_error(kItemNotFound));
    if (it->status != "restore_failed" && it->status != "conflict")
        return base::fail(base::message_error("Dieser Punkt ist nicht mehr offen."));
    if (!force)
        TRY(set_item_status(db, item_id, "kept", "Aktueller Wert wurde behalten."));
    else if (it->kind == "program")
        TRY(restore_program_item(engine, db, *it, true));
    else
        TRY(restore_measure_items(engine, db, {*it}, system::measure_needs_admin(it->ref), true));
    // An active session goes on running, so it is reported without being finished.
    auto session = TRY(load_session(db, session_id));
    if (session.status == "active")
        return load_session_report(db, session_id);
    return finish_session(db, session_id);
}

Result<std::vector<OriginGroup>> collect_origins(store::Database& db) {
    std::vector<SessionItem> open;
    for (const auto& id : TRY(all_session_ids(db)))
        for (auto& item : TRY(load_session_items(db, id)))
            if (is_open_measure(item))
                open.push_back(std::move(item));
    // Oldest first, so the front item of a group holds the value from before the first change.
    // With items 4 (A), 7 (B) and 9 (A) the groups are A with 4 and 9, then B with 7; the reversal
    // at the end puts B first.
    std::ranges::sort(open, {}, &SessionItem::id);

    std::vector<OriginGroup> groups;
    for (auto& item : open) {
        if (item.status == "failed" && !failed_change_in_place(item))
            continue;
        auto group = std::ranges::find(groups, item.ref, &OriginGroup::ref);
        if (group != groups.end()) {
            group->items.push_back(std::move(item));
            continue;
        }
        OriginGroup fresh{item.ref, {}, std::nullopt, ""};
        // Read once per setting, and before the item is moved into the group. A failed reading is
        // kept as text, so one unreadable setting does not spoil the list.
        auto reading = system::read_measure(item.ref, item.original);
        if (reading)
            fresh.current = reading->value;
        else
            fresh.read_error = base::format_core_error(reading.error());
        fresh.items.push_back(std::move(item));
        groups.push_back(std::move(fresh));
    }
    std::ranges::reverse(groups);
    return groups;
}

// Gives nothing for a group that needs no row. The current text is the read error if there is no
// value, and the original comes from the oldest item.
std::optional<OriginItem> origin_to_item(const OriginGroup& group) {
    if (group.items.empty() || origin_reached(group) || !origin_shown(group))
        return std::nullopt;
    const auto& first = group.items.front();
    const auto* measure = system::find_measure(first.ref);
    return OriginItem{
        .ref = first.ref,
        .title = first.title,
        .current = group.current ? system::describe_measure_value(first.ref, *group.current) : group.read_error,
        .original = first.before,
        .foreign = origin_is_foreign(group),
        .admin = system::measure_needs_admin(first.ref),
        .reboot = measure != nullptr && measure->reboot,
    };
}

Result<std::vector<ResultLine>> reset_to_origins(Engine& engine, store::Database& db,
                                                 const std::vector<std::string>& overwrite) {
    std::lock_guard lock(engine.engine_lock);
    store::log_info(db, "Zurücksetzen", "Setze alle Änderungen auf den Ursprung zurück.");
    std::vector<ResultLine> lines;

    auto active = TRY(active_session(db));
    if (active) {
        auto profile = get_profile(db, active->profile_id);
        bool restart = profile ? profile->restart_programs : true;
        auto items = TRY(load_session_items(db, active->id));
        // Programs come back in reverse order of their recording. A failed launch is not returned
        // as an error, so the item is loaded again to find it; a successful restart adds no line.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (!is_open_program_step(*it))
                continue;
            TRY(restore_program_item(engine, db, *it, restart));
            auto fresh = TRY(load_session_items(db, active->id));
            auto now = std::ranges::find(fresh, it->id, &SessionItem::id);
            if (now != fresh.end() && now->status == "restore_failed")
                lines.push_back({now->title, false, now->message});
        }
    }

    auto groups = TRY(collect_origins(db));
    std::vector<const OriginGroup*> ordinary, admin;
    for (const auto& group : groups) {
        const auto& first = group.items.front();
        bool released = std::ranges::find(overwrite, first.ref) != overwrite.end();
        // A foreign value is left alone unless its ref is in overwrite. Such a group gets no
        // result line; its applied or pending items become conflicts.
        if (!origin_is_foreign(group) || origin_reached(group) || released) {
            (system::measure_needs_admin(first.ref) ? admin : ordinary).push_back(&group);
            continue;
        }
        auto text = group.current ? system::describe_measure_value(first.ref, *group.current) : std::string();
        for (const auto& item : group.items)
            if (is_applied_or_pending(item))
                TRY(set_item_status(
                    db, item.id, "conflict",
                    fmt::format("Wurde inzwischen geändert (jetzt: {}) und deshalb nicht überschrieben.", text)));
    }

    // Force is right here, because foreign values were sorted out above. Writing the front item is
    // enough, as it holds the oldest original.
    for (const auto* group : ordinary)
        TRY(restore_measure_items(engine, db, {group->items.front()}, false, true));
    // Collected for a single call, so that the elevated helper runs at most once for all of them.
    std::vector<SessionItem> admin_firsts;
    for (const auto* group : admin)
        admin_firsts.push_back(group->items.front());
    TRY(restore_measure_items(engine, db, admin_firsts, true, true));

    for (const auto& list : {ordinary, admin}) {
        for (const auto* group : list) {
            // The later items of a group share the fate of the first: if item 4 is restored, item
            // 9 takes over its status and message, although nothing was written for it. A setting
            // that was already at its origin gets no line.
            auto first = TRY(reload_item(db, group->items.front(), "Eintrag fehlt."));
            for (std::size_t i = 1; i < group->items.size(); ++i)
                TRY(set_item_status(db, group->items[i].id, first.status, first.message));
            if (origin_reached(*group) && first.status == "restored")
                continue;
            lines.push_back({first.title, first.status == "restored", first.message});
        }
    }

    // The set lets a session with several items be finished once. The active one is added even if
    // it has no open measures.
    std::set<std::string> sessions;
    for (const auto& group : groups)
        for (const auto& item : group.items)
            sessions.insert(item.session_id);
    if (active)
        sessions.insert(active->id);
    for (const auto& id : sessions)
        TRY(finish_session(db, id));

    // Counts lines and not items: five lines with two failures read as 3 restored and 2 failed.
    auto failed = std::ranges::count_if(lines, [](const ResultLine& l) { return !l.ok; });
    auto text = fmt::format("Zurücksetzen beendet: {} wiederhergestellt, {} fehlgeschlagen.",
                            static_cast<long>(lines.size()) - failed, failed);
    if (failed > 0)
        store::log_warn(db, "Zurücksetzen", text);
    else
        store::log_info(db, "Zurücksetzen", text);
    return lines;
}

} // namespace pelvaro::engine
