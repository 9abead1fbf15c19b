/*
 * Decides what happens when the main window is closed or minimised. on_main_window_event lets
 * events of other windows pass, as well as events that find no App state, and hands the rest to
 * on_close_requested or on_resized. The settings are loaded when the event arrives, so a changed
 * option applies from the next one on.
 */
#include "app/windows/main_window_policy.hpp"

#include "app/ipc/events.hpp"
#include "app/ports/main_window.hpp"
#include "app/state/app.hpp"
#include "app/state/start_error.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::app {

namespace {

WindowEventAnswer on_close_requested(AppHandle& handle, App& app) {
    if (store::load_settings(*app.db).close_to_tray) {
        (void)handle.windows().hide(kMainWindow);
        return WindowEventAnswer::prevent_close;
    }
    // A session that cannot be read must not keep the user from quitting.
    auto active = engine::active_session(*app.db);
    // The first test is a failed read, the second a successful read that found no session; both
    // end the program.
    if (!active || !*active) {
        handle.event_loop().exit(kExitNormal);
        return WindowEventAnswer::proceed;
    }
    send_confirm_quit(handle);
    return WindowEventAnswer::prevent_close;
}

// Minimising arrives as a resize.
void on_resized(AppHandle& handle, App& app) {
    auto minimized = handle.windows().is_minimized(kMainWindow);
    // The result is tested before its value is read, so a failed query leaves the window as it is.
    // With the setting tested last, an ordinary resize does not load the settings.
    if (minimized && *minimized && store::load_settings(*app.db).minimize_to_tray)
        (void)handle.windows().hide(kMainWindow);
}

} // namespace

WindowEventAnswer on_main_window_event(AppHandle& handle, std::string_view label, const WindowEvent& event) {
    if (label != kMainWindow)
        return WindowEventAnswer::proceed;
    auto app = handle.state();
    if (!app)
        return WindowEventAnswer::proceed;
    switch (event.kind) {
    case WindowEvent::Kind::close_requested:
        return on_close_requested(handle, *app);
    case WindowEvent::Kind::resized:
        on_resized(handle, *app);
        return WindowEventAnswer::proceed;
    case WindowEvent::Kind::other:
        break;
    }
    return WindowEventAnswer::proceed;
}

} // namespace pelvaro::app
