/*
 * Passes the page's "pause" flag on to pause_hotkeys, and turns the map of hotkey errors into a
 * JSON object with one text per action, which is empty when there are no errors.
 */
#include "app/commands/hotkey_commands.hpp"

#include "app/hotkeys/hotkey_actions.hpp"
#include "app/state/app.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

Result<Value> pause_hotkeys_command(CommandInputs& in) {
    pause_hotkeys(in.handle(), in.arg<bool>("pause"));
    return Value(nullptr);
}

Result<Value> hotkey_errors_command(CommandInputs& in) {
    // Keys in ascending order, as std::map keeps them.
    Value out = Value::object();
    for (const auto& [action, text] : hotkey_errors(in.app()))
        out[action] = text;
    return out;
}

} // namespace

void add_hotkey_commands(CommandBodies& bodies) {
    bodies.set("pause_hotkeys", pause_hotkeys_command).set("hotkey_errors", hotkey_errors_command);
}

} // namespace pelvaro::app
