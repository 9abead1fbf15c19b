/*
 * Switches a single measure on or off outside a profile, recording it in the manual session.
 * Switching on passes a row of checks, applies the measure and returns the item this left behind.
 * Switching off looks up that item, restores it and returns it with its new status. Both refuse
 * measures the active profile has applied.
 */
#include "core/engine/switches.hpp"

#include <mutex>

#include "core/base/time_text.hpp"
#include "core/engine/activation.hpp"
#include "core/engine/restore.hpp"
#include "core/system/measures/measures.hpp"

namespace pelvaro::engine {

Result<SessionItem> measure_on(Engine& engine, store::Database& db, std::string_view id) {
    // Held to the end, so the checks stay true while the change is made; restoring also requires
    // it.
    std::lock_guard lock(engine.engine_lock);
    if (TRY(measure_in_active_session(db, id)))
        return base::fail(base::message_error(
            "Diese Maßnahme gehört gerade zum aktiven Profil. Bitte zuerst das Profil deaktivieren."));
    if (TRY(open_manual_item(db, id)))
        return base::fail(base::message_error("Diese Maßnahme ist bereits eingeschaltet."));
    auto reading = TRY(system::read_measure(id));
    if (reading.unavailable)
        return base::fail(base::message_error(*reading.unavailable));
    if (system::is_measure_optimized(id, reading.value))
        return base::fail(base::message_error("Dieser Zustand ist schon gesetzt, es gibt nichts zu ändern."));
    // Created only after all checks have passed, so a refused switch leaves no empty session.
    if (!TRY(session_exists(db, kManualSessionId)))
        TRY(create_manual_session(db, base::now_rfc3339(db.clock())));
    TRY(apply_measure_items(engine, db, kManualSessionId, {std::string(id)}, system::measure_needs_admin(id)));
    auto item = last_item_for_ref(TRY(load_session_items(db, kManualSessionId)), id);
    if (!item)
        return base::fail(base::message_error("Eintrag fehlt."));
    // The failed item stays stored, which lets measure_off find it later.
    if (item->status == "failed")
        return base::fail(base::message_error(item->message));
    return std::move(*item);
}

Result<SessionItem> measure_off(Engine& engine, store::Database& db, std::string_view id) {
    std::lock_guard lock(engine.engine_lock);
    if (TRY(measure_in_active_session(db, id)))
        return base::fail(base::message_error("Diese Maßnahme gehört gerade zum aktiven Profil."));
    auto open = TRY(open_manual_item(db, id));
    if (!open) {
        // a switch-on that failed but took effect all the same (a helper that died after its write)
        auto last = last_item_for_ref(TRY(load_session_items(db, kManualSessionId)), id);
        if (last && failed_change_in_place(*last))
            open = std::move(last);
    }
    if (!open)
        return base::fail(base::message_error("Dafür ist keine Änderung gespeichert."));
    TRY(restore_measure_items(engine, db, {*open}, system::measure_needs_admin(id), false));
    // Loaded again because the copy in open still has the status from before the restore.
    for (auto& item : TRY(load_session_items(db, kManualSessionId)))
        if (item.id == open->id)
            return std::move(item);
    return base::fail(base::message_error("Eintrag fehlt."));
}

} // namespace pelvaro::engine
