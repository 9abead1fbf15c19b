#include "app/compose/setup.hpp"

#include <fmt/format.h>

#include "app/hotkeys/hotkey_actions.hpp"
#include "app/loop/automation_loop.hpp"
#include "app/ports/main_window.hpp"
#include "app/state/arguments.hpp"
#include "app/state/start_error.hpp"
#include "app/windows/main_window_policy.hpp"
#include "app/windows/tray_menu.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::app {

namespace {

// The outcome stays in App for app_info; its lock is held over the row and the setting.
Result<void> report_update_outcome(App& app) {
    return app.update_outcome.with([&](const std::optional<update::Outcome>& outcome) -> Result<void> {
        if (!outcome)
            return {};
        store::append_log(*app.db, outcome->ok ? "info" : "error", "Update", outcome->message);
        if (!outcome->ok)
            TRY(store::set_setting(*app.db, "update.failed", outcome->to));
        return {};
    });
}

} // namespace

Result<void> start_loop_thread(AppHandle& handle) {
    return start_automation_loop(handle);
}

void setup_app(const std::optional<std::string>& token, AppHandle& handle, const LoopStarter& start_loop) {
    auto built = build_app_state(handle.self_info());
    if (!built) {
        // The supervisor is waiting for this start; it rolls back, so no box may block it.
        if (token)
            handle.event_loop().exit(kExitUpdatedStartFailed);
        else
            handle.event_loop().show_start_error(format_start_error(built.error()));
        return;
    }
    if (auto started = start_app(token, handle, std::move(*built), start_loop); !started) {
        fmt::print(stderr, "Pelvaro: Start abgebrochen: {}\n", base::format_core_error(started.error()));
        handle.event_loop().exit(kExitFatal);
    }
}

Result<void> start_app(const std::optional<std::string>& token, AppHandle& handle, std::shared_ptr<App> app,
                       const LoopStarter& start_loop) {
    auto& db = *app->db;
    app->health_token.set(token);
    bool url_filled = store::fill_default_update_url(db).value_or(false);
    bool start_minimized = store::load_settings(db).start_minimized;

    store::log_info(db, "App", fmt::format("Pelvaro {} gestartet.", kAppVersion));
    if (url_filled)
        store::log_info(db, "Update", fmt::format("Update-Adresse {} eingetragen.", store::kDefaultUpdateUrl));
    TRY(report_update_outcome(*app));

    // A profile left on by the last run stays on; the user decides when to restore it.
    if (auto session = TRY(engine::active_session(db)))
        store::log_info(db, "Profil", fmt::format("„{}“ war beim letzten Beenden noch aktiv.", session->profile_name));

    handle.manage(app);
    // A backend that cannot report window events leaves closing and minimising to its defaults.
    (void)handle.windows().set_event_handler([&handle](std::string_view label, const WindowEvent& event) {
        return on_main_window_event(handle, label, event);
    });

    TRY(handle.tray().create(TrayIconOptions{
        .id = std::string(kTrayIconId),
        .icon = handle.event_loop().default_window_icon(),
        .menu_on_left_click = false,
        .on_menu_event = [&handle](const std::string& item_id) { on_tray_menu_event(handle, item_id); },
        .on_icon_event = [&handle](const TrayIconEvent& event) { on_tray_icon_event(handle, event); },
    }));
    refresh_tray(handle);
    apply_hotkeys(handle);

    if (!(has_autostart(handle.self_info().arguments()) && start_minimized))
        show_main_window(handle);
    TRY(start_loop(handle));
    return {};
}

void on_second_instance(AppHandle& handle, const std::vector<std::string>&, const std::filesystem::path&) {
    show_main_window(handle);
}

} // namespace pelvaro::app
