/*
 * Reads and switches the login autostart through the application handle and turns its failures
 * into messages for the window.
 */
#include "app/commands/autostart_commands.hpp"

#include <fmt/format.h>

#include "app/ipc/arguments.hpp"
#include "app/state/app.hpp"
#include "core/store/log.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

constexpr std::string_view kSettingsArea = "Einstellungen";

Result<Value> get_autostart(CommandInputs& in) {
    auto enabled = in.handle().login_autostart().is_enabled();
    if (!enabled)
        return base::fail(base::message_error(own_text(enabled.error())));
    return Value(*enabled);
}

Result<Value> set_autostart(CommandInputs& in) {
    const bool on = in.arg<bool>("on");
    auto& autostart = in.handle().login_autostart();
    // `changed` belongs to the if statement, so its error is at hand in the failure branch.
    if (auto changed = on ? autostart.enable() : autostart.disable(); !changed)
        return base::fail(
            base::message_error(fmt::format("Autostart konnte nicht geändert werden: {}", own_text(changed.error()))));
    // Reached after a successful change only, so the log does not record a switch that failed.
    store::log_info(*in.app().db, kSettingsArea, fmt::format("Windows-Autostart {}", on ? "ein" : "aus"));
    return Value(nullptr);
}

} // namespace

void add_autostart_commands(CommandBodies& bodies) {
    bodies.set("get_autostart", get_autostart).set("set_autostart", set_autostart);
}

} // namespace pelvaro::app
