#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for the log.
void add_log_commands(CommandBodies& bodies);

} // namespace pelvaro::app
