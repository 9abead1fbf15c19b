/*
 * Ends the session of the active profile and tells the user about it. The path runs from
 * restore_with_report through deactivate_active_profile, which looks the session up and restores
 * it with restore_session_locked, and back with a report that becomes a notification and an event.
 * The engine lock covers the restore alone and is released before events, tray and notifications
 * are handled.
 */
#include "app/windows/deactivation.hpp"

#include <fmt/format.h>
#include <mutex>

#include "app/ipc/events.hpp"
#include "app/windows/notifications.hpp"
#include "app/windows/tray_menu.hpp"
#include "core/engine/restore.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::app {

namespace {

// Each item adds 0 or 1: one "conflict", one "restore_failed" and three other items give 2, the
// number named in the notification.
std::size_t open_points(const engine::SessionReport& report) {
    std::size_t open = 0;
    for (const auto& item : report.items)
        open += item.status == "conflict" || item.status == "restore_failed";
    return open;
}

} // namespace

Result<engine::SessionReport> restore_session_locked(engine::Engine& engine, App& app, std::string_view session_id) {
    std::lock_guard lock(engine.engine_lock);
    return engine::restore_session(engine, *app.db, session_id, false);
}

Result<std::optional<engine::SessionReport>> deactivate_active_profile(AppHandle& handle, App& app) {
    // Read before the engine lock: two deactivations at once may both get here and then restore the
    // same session one after the other, which finds nothing left to do the second time.
    auto active = TRY(engine::active_session(*app.db));
    if (!active)
        return std::optional<engine::SessionReport>();
    auto restored = restore_session_locked(*app.engine, app, active->id);
    send_session_changed(handle);
    refresh_tray(handle);
    if (!restored)
        return base::fail(std::move(restored).error());
    return std::optional<engine::SessionReport>(std::move(*restored));
}

void restore_with_report(AppHandle& handle, App& app) {
    auto deactivated = deactivate_active_profile(handle, app);
    if (!deactivated) {
        auto text = base::format_core_error(deactivated.error());
        store::log_error(*app.db, "Profil", fmt::format("Wiederherstellung fehlgeschlagen: {}", text));
        show_notification(handle, "Wiederherstellung fehlgeschlagen", text);
        return;
    }
    // The Result has succeeded at this point; the optional inside it says whether there was a
    // session. Without one there is nothing to report, so no notification and no event follow.
    if (!*deactivated)
        return;
    const auto& report = **deactivated;
    const std::size_t open = open_points(report);
    // Open points outweigh a switched-off setting: with notify_restore false, 2 open points still
    // bring up the notification and 0 do not. The event below goes out in both cases.
    if (store::load_settings(*app.db).notify_restore || open > 0)
        show_notification(handle, fmt::format("{} beendet", report.session.profile_name),
                          open == 0 ? std::string("Der vorherige Zustand ist wiederhergestellt.")
                                    : fmt::format("{} Punkt(e) brauchen deine Entscheidung.", open));
    send_restore_report(handle, report);
}

void tray_restore_thread(AppHandle& handle) {
    // Without an App state the thread ends without doing anything.
    if (auto app = handle.state())
        restore_with_report(handle, *app);
}

} // namespace pelvaro::app
