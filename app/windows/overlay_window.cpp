#include "app/windows/overlay_window.hpp"

#include <algorithm>
#include <mutex>

#include "app/ipc/events.hpp"
#include "core/base/text.hpp"
#include "core/engine/game_decision.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::app {

namespace {

std::vector<std::string> profile_game_exes(store::Database& db) {
    std::vector<std::string> exes;
    for (auto& game : engine::list_profile_games(db))
        exes.push_back(std::move(game.exe));
    return exes;
}

} // namespace

WindowOptions overlay_window_options() {
    return WindowOptions{
        .label = std::string(kOverlayWindow),
        .page = "index.html#overlay",
        .title = "Pelvaro Overlay",
        .width = 200,
        .height = 80,
        .resizable = false,
        .decorations = false,
        .always_on_top = true,
        .skip_taskbar = true,
        // Shown only once the page has reported its size and the window is placed.
        .visible = false,
        .focused = false,
        .focusable = false,
        .transparent = true,
        .shadow = false,
        // Clicks go to the game below.
        .click_through = true,
    };
}

bool overlay_wanted(const App& app, const store::Overlay& overlay, const std::vector<system::ProcessEntry>& processes,
                    const std::vector<std::string>& game_exes) {
    if (!overlay.enabled)
        return false;
    if (!overlay.only_in_game)
        return true;
    // A measurement shows its progress over the game, also one of a game no profile knows.
    if (benchmark_running(app))
        return true;
    return std::ranges::any_of(processes, [&](const system::ProcessEntry& process) {
        return std::ranges::any_of(
            game_exes, [&](const std::string& exe) { return base::ascii_equal_ignore_case(process.name, exe); });
    });
}

void show_overlay_window(AppHandle& handle, bool wanted) {
    if (handle.windows().exists(kOverlayWindow) == wanted)
        return;
    handle.event_loop().post([&handle, wanted] { create_or_close_overlay_window(handle, wanted); });
}

void create_or_close_overlay_window(AppHandle& handle, bool wanted) {
    auto& windows = handle.windows();
    const bool exists = windows.exists(kOverlayWindow);
    // Destroyed rather than hidden: an overlay nobody wants keeps no web view running over the game.
    if (exists && !wanted)
        (void)windows.destroy(kOverlayWindow);
    else if (!exists && wanted)
        (void)windows.create(overlay_window_options());
}

void redecide_overlay_window(AppHandle& handle, App& app, const store::Overlay& overlay) {
    const auto games = profile_game_exes(*app.db);
    // Decided on a copy: deciding asks for the run's lock, and a start holds that one while it looks
    // at the process list. The window follows on the main thread.
    const bool wanted = overlay_wanted(app, overlay, app.latest_processes.get(), games);
    show_overlay_window(handle, wanted);
}

Result<void> toggle_overlay(AppHandle& handle) {
    auto app = handle.state();
    if (!app)
        return {};
    store::Settings settings;
    {
        // A hotkey press at the same moment changes the same record.
        std::lock_guard lock(app->settings_lock);
        settings = store::load_settings(*app->db);
        settings.overlay.enabled = !settings.overlay.enabled;
        TRY(store::store_settings(*app->db, settings));
    }

    redecide_overlay_window(handle, *app, settings.overlay);
    send_settings_changed(handle, settings);
    return {};
}

void overlay_toggle_thread(AppHandle& handle) {
    (void)toggle_overlay(handle);
}

} // namespace pelvaro::app
