#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for processes, autostart entries and measures.
void add_system_commands(CommandBodies& bodies);

} // namespace pelvaro::app
