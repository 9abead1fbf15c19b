#include "app/commands/window_commands.hpp"

#include "app/state/app.hpp"
#include "app/windows/overlay_placement.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

// The payload of the last feed, also after the overlay is gone; null before the first.
Result<Value> overlay_data(CommandInputs& in) {
    return in.app().overlay_payload.get();
}

Result<Value> overlay_size_command(CommandInputs& in) {
    TRY(overlay_size(in.handle(), in.app(), in.arg<double>("width"), in.arg<double>("height")));
    return Value(nullptr);
}

Result<Value> list_monitors_command(CommandInputs& in) {
    return Value(TRY(list_monitors(in.handle())));
}

} // namespace

void add_window_commands(CommandBodies& bodies) {
    bodies.set("overlay_data", overlay_data)
        .set("overlay_size", overlay_size_command)
        .set("list_monitors", list_monitors_command);
}

} // namespace pelvaro::app
