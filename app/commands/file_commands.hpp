#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for the data folder, the licences, the program's facts and its uninstaller.
void add_file_commands(CommandBodies& bodies);

} // namespace pelvaro::app
