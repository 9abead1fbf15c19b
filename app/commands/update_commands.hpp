#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for updates and the health report of a new version.
void add_update_commands(CommandBodies& bodies);

} // namespace pelvaro::app
