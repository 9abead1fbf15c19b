#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands that read and store the settings.
void add_settings_commands(CommandBodies& bodies);

} // namespace pelvaro::app
