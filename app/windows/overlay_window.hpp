#pragma once

#include <string>
#include <vector>

#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "core/store/overlay.hpp"
#include "core/system/processes/process_scan.hpp"

namespace pelvaro::app {

// Transparent, frameless, on top, never focused, no taskbar entry, click-through, created hidden.
WindowOptions overlay_window_options();

// Whether the overlay window should exist now. `game_exes` are the games of all profiles; a running
// process matches one whatever the letter case of either.
bool overlay_wanted(const App& app, const store::Overlay& overlay, const std::vector<system::ProcessEntry>& processes,
                    const std::vector<std::string>& game_exes);

// From any thread: when the window's existence differs from `wanted`, the main thread builds or
// destroys it (it looks again there, so two posts in a row do no harm).
void show_overlay_window(AppHandle& handle, bool wanted);
// Main thread only.
void create_or_close_overlay_window(AppHandle& handle, bool wanted);

// Decides again, from the latest process list and the games of all stored profiles, whether the
// overlay window should exist with these overlay settings, and makes it follow.
void redecide_overlay_window(AppHandle& handle, App& app, const store::Overlay& overlay);

// Flips the stored enabled flag, makes the window follow and sends "settings-changed". A store
// that fails changes nothing and sends nothing.
Result<void> toggle_overlay(AppHandle& handle);

// The body of the thread the tray item "overlay" starts; the result is dropped.
void overlay_toggle_thread(AppHandle& handle);

} // namespace pelvaro::app
