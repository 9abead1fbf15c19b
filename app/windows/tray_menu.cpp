/*
 * Turns the active session into the tray icon's menu and tooltip and carries out what the user
 * picks there. The ids given to the items in tray_menu are the strings on_tray_menu_event
 * compares, so both must change together. Showing the window and quitting run on the calling
 * thread, while the overlay toggle and the restore run on detached threads.
 */
#include "app/windows/tray_menu.hpp"

#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "app/ipc/events.hpp"
#include "app/ports/main_window.hpp"
#include "app/state/start_error.hpp"
#include "app/windows/deactivation.hpp"
#include "app/windows/overlay_window.hpp"

namespace pelvaro::app {

namespace {

// A failed read and a read without a session both end as nullopt, so callers cannot tell them
// apart.
std::optional<engine::Session> read_active(App& app) {
    auto active = engine::active_session(*app.db);
    return active ? std::move(*active) : std::nullopt;
}

// Leaves the thread running; the tray has nobody to tell when it cannot start one.
template <class F> void start_detached(F&& body) {
    try {
        std::thread(std::forward<F>(body)).detach();
    } catch (const std::system_error&) {
    }
}

void quit_from_tray(AppHandle& handle) {
    auto app = handle.state();
    // Without app state the default Result holds an empty optional, which counts as no session. A
    // failed read exits as well; only a session that was really read leads to the question in the
    // main window.
    auto active = app ? engine::active_session(*app->db) : Result<std::optional<engine::Session>>{};
    if (!active || !*active) {
        handle.event_loop().exit(kExitNormal);
        return;
    }
    show_main_window(handle);
    send_confirm_quit(handle);
}

} // namespace

std::vector<TrayMenuItem> tray_menu(const std::optional<engine::Session>& active) {
    const bool on = active.has_value();
    return {
        {.id = "info",
         .text = on ? fmt::format("Aktiv: {}", active->profile_name) : std::string("Kein Profil aktiv"),
         .enabled = false},
        {.separator = true},
        {.id = "show", .text = "Pelvaro öffnen"},
        {.id = "overlay", .text = "Overlay ein/aus"},
        {.id = "restore", .text = "Profil deaktivieren", .enabled = on},
        {.separator = true},
        {.id = "quit", .text = "Beenden"},
    };
}

std::string tray_tooltip(const std::optional<engine::Session>& active) {
    return active ? fmt::format("Pelvaro – {}", active->profile_name) : std::string("Pelvaro");
}

void refresh_tray(AppHandle& handle) {
    auto app = handle.state();
    if (!app)
        return;
    auto active = read_active(*app);
    auto& tray = handle.tray();
    if (!tray.exists(kTrayIconId))
        return;
    (void)tray.set_menu(kTrayIconId, tray_menu(active));
    (void)tray.set_tooltip(kTrayIconId, tray_tooltip(active));
}

// The detached threads hold `handle` by reference and are never joined, so it has to outlive them.
// An id without a branch, such as "info", does nothing.
void on_tray_menu_event(AppHandle& handle, const std::string& item_id) {
    if (item_id == "show")
        show_main_window(handle);
    else if (item_id == "quit")
        quit_from_tray(handle);
    else if (item_id == "overlay")
        start_detached([&handle] { overlay_toggle_thread(handle); });
    else if (item_id == "restore")
        start_detached([&handle] { tray_restore_thread(handle); });
}

void on_tray_icon_event(AppHandle& handle, const TrayIconEvent& event) {
    if (event.kind == TrayIconEvent::Kind::click && event.button == MouseButton::left && event.state == ButtonState::up)
        show_main_window(handle);
}

} // namespace pelvaro::app
