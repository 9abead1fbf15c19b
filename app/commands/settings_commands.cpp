/*
 * Reads the settings for the page and stores new ones. A save first tries the certificate, then
 * swaps old for new under settings_lock, and only after that brings hotkeys and overlay in line
 * and announces the change. A failure in the first two steps returns early, so nothing is applied
 * or announced.
 */
#include "app/commands/settings_commands.hpp"

#include <mutex>

#include "app/hotkeys/hotkey_actions.hpp"
#include "app/ipc/events.hpp"
#include "app/state/app.hpp"
#include "app/windows/overlay_window.hpp"
#include "core/store/settings.hpp"
#include "core/update/http_client.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

Result<Value> get_settings(CommandInputs& in) {
    return store::write_json(store::load_settings(*in.app().db));
}

Result<Value> save_settings(CommandInputs& in) {
    App& app = in.app();
    const auto& value = in.arg<store::Settings>("value");
    // Only to prove the certificate can be used; the client itself is built anew for each check.
    TRY(update::make_http_agent(value.update_ca_pem));

    store::Settings previous;
    {
        // Reading and storing share one lock, so no other holder can store in between and previous
        // is what value replaces.
        std::lock_guard lock(app.settings_lock);
        previous = store::load_settings(*app.db);
        TRY(store::store_settings(*app.db, value));
    }

    // Runs after the lock is released, and only when the hotkeys differ.
    if (value.hotkeys != previous.hotkeys)
        apply_hotkeys(in.handle());
    if (value.overlay != previous.overlay)
        redecide_overlay_window(in.handle(), app, value.overlay);
    send_settings_changed(in.handle(), value);
    return Value(nullptr);
}

} // namespace

void add_settings_commands(CommandBodies& bodies) {
    bodies.set("get_settings", get_settings).set("save_settings", save_settings);
}

} // namespace pelvaro::app
