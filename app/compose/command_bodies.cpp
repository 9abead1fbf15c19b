// The bodies of the commands this version has; the others answer that they are not part of it.
#include "app/compose/command_bodies.hpp"

#include "app/commands/autostart_commands.hpp"
#include "app/commands/backup_commands.hpp"
#include "app/commands/bench_run_commands.hpp"
#include "app/commands/benchmark_store_commands.hpp"
#include "app/commands/file_commands.hpp"
#include "app/commands/hotkey_commands.hpp"
#include "app/commands/log_commands.hpp"
#include "app/commands/profile_commands.hpp"
#include "app/commands/settings_commands.hpp"
#include "app/commands/system_commands.hpp"
#include "app/commands/theme_commands.hpp"
#include "app/commands/tool_commands.hpp"
#include "app/commands/update_commands.hpp"
#include "app/commands/window_commands.hpp"

namespace pelvaro::app {

namespace {

// Collects the command groups in one object, each add function entering its own names. A new group
// must be called here as well; including its header alone binds nothing, and its commands would
// answer as not part of this version.
CommandBodies make_builtin_bodies() {
    CommandBodies bodies;
    add_settings_commands(bodies);
    add_theme_commands(bodies);
    add_log_commands(bodies);
    add_backup_commands(bodies);
    add_file_commands(bodies);
    add_autostart_commands(bodies);
    add_system_commands(bodies);
    add_profile_commands(bodies);
    add_update_commands(bodies);
    add_tool_commands(bodies);
    add_benchmark_store_commands(bodies);
    add_hotkey_commands(bodies);
    add_window_commands(bodies);
    add_bench_run_commands(bodies);
    return bodies;
}

} // namespace

const CommandBodies& builtin_command_bodies() {
    // Built on the first call and reused afterwards. The language guarantees a single
    // initialization even when several threads arrive together, and the returned reference stays
    // valid until the program's static objects are destroyed, so callers need no copy.
    static const CommandBodies bodies = make_builtin_bodies();
    return bodies;
}

} // namespace pelvaro::app
