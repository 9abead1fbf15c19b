#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for the login autostart.
void add_autostart_commands(CommandBodies& bodies);

} // namespace pelvaro::app
