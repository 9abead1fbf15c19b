#pragma once

#include <optional>
#include <string_view>

#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "core/engine/session_store.hpp"

namespace pelvaro::app {

// Restores the active session; none when no profile is active (no event, no tray refresh). After a
// restore, successful or not, "session-changed" goes out and the tray is rebuilt.
Result<std::optional<engine::SessionReport>> deactivate_active_profile(AppHandle& handle, App& app);

// The restore under the engine lock, with the ordinary wording of its log row.
Result<engine::SessionReport> restore_session_locked(engine::Engine& engine, App& app, std::string_view session_id);

// Deactivation without a caller to tell (game end, tray, hotkey): the log, a notification and the
// "restore-report" event say how it went.
void restore_with_report(AppHandle& handle, App& app);

// The body of the thread the tray item "restore" starts.
void tray_restore_thread(AppHandle& handle);

} // namespace pelvaro::app
