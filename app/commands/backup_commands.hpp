#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for backups of the database.
void add_backup_commands(CommandBodies& bodies);

} // namespace pelvaro::app
