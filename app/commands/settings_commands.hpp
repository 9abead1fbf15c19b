#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for settings, themes, log, backups and the application.
void add_settings_commands(CommandBodies& bodies);

} // namespace pelvaro::app
