#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/app_handle.hpp"
#include "core/engine/session_store.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kTrayIconId = "main";

// The menu and tooltip as the active session makes them; none: no profile is active.
std::vector<TrayMenuItem> tray_menu(const std::optional<engine::Session>& active);
std::string tray_tooltip(const std::optional<engine::Session>& active);

// Rebuilds menu and tooltip of the tray icon from the active session; a failed read counts as none.
void refresh_tray(AppHandle& handle);

// Main thread. "overlay" and "restore" start a thread each, so the loop never waits for the engine.
void on_tray_menu_event(AppHandle& handle, const std::string& item_id);
// A left click, released, shows the main window.
void on_tray_icon_event(AppHandle& handle, const TrayIconEvent& event);

} // namespace pelvaro::app
