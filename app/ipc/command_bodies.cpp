// The bodies of the commands this version has; the others answer that they are not part of it.
#include "app/commands/profile_commands.hpp"
#include "app/commands/settings_commands.hpp"
#include "app/commands/system_commands.hpp"
#include "app/commands/tool_commands.hpp"
#include "app/commands/update_commands.hpp"
#include "app/hotkeys/hotkey_actions.hpp"
#include "app/ipc/dispatcher.hpp"
#include "app/state/app.hpp"
#include "app/state/setup.hpp"
#include "app/windows/window_commands.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/store/themes.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;
using base::json::write_json;

// The history page lists this many sessions at most.
constexpr std::int64_t kSessionListLimit = 100;

// There is no TRY here as in the loaders below: load_settings hands over settings directly, so
// this body passes on no load error.
Result<Value> get_settings(CommandInputs& in) {
    return store::write_json(store::load_settings(*in.app().db));
}

Result<Value> list_themes(CommandInputs& in) {
    return write_json(TRY(store::load_themes(*in.app().db)));
}

// Answers with the theme that store_theme returns, not with the argument, so the page should go on
// with the answer.
Result<Value> save_theme(CommandInputs& in) {
    return store::write_json(TRY(store::store_theme(*in.app().db, in.arg<store::Theme>("theme"))));
}

Result<Value> clear_log(CommandInputs& in) {
    // A failure leaves here as the command's error; null is the answer of a command that succeeded
    // and has nothing to tell.
    TRY(store::clear_log_entries(*in.app().db));
    return Value(nullptr);
}

Result<Value> list_profiles(CommandInputs& in) {
    return write_json(TRY(engine::load_profiles(*in.app().db)));
}

Result<Value> list_sessions(CommandInputs& in) {
    return write_json(TRY(engine::recent_sessions(*in.app().db, kSessionListLimit)));
}

// Every running download sees the flag at its next chunk; the next download clears it.
Result<Value> cancel_download(CommandInputs& in) {
    // Only sets the flag and answers at once, so a download may still be running when the page
    // gets its null.
    in.app().download_cancel = true;
    return Value(nullptr);
}

// The table gives this command the handle alone, so it also works before the application state is
// ready; in.app() would throw here.
Result<Value> quit(CommandInputs& in) {
    quit_app(in.handle());
    return Value(nullptr);
}

// set finds the slot by name and throws for one the table lacks. A name set twice keeps the later
// body, so the order of the add calls would decide between two.
CommandBodies make_builtin_bodies() {
    CommandBodies bodies;
    bodies.set("get_settings", get_settings)
        .set("list_themes", list_themes)
        .set("save_theme", save_theme)
        .set("clear_log", clear_log)
        .set("list_profiles", list_profiles)
        .set("list_sessions", list_sessions)
        .set("cancel_download", cancel_download)
        .set("quit_app", quit);
    add_settings_commands(bodies);
    add_system_commands(bodies);
    add_profile_commands(bodies);
    add_update_commands(bodies);
    add_tool_commands(bodies);
    add_hotkey_commands(bodies);
    add_window_commands(bodies);
    return bodies;
}

} // namespace

// Built on the first call, which the language makes safe across threads, and constant afterwards.
// If building throws, the next call tries again.
const CommandBodies& builtin_command_bodies() {
    static const CommandBodies bodies = make_builtin_bodies();
    return bodies;
}

} // namespace pelvaro::app
