#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for themes.
void add_theme_commands(CommandBodies& bodies);

} // namespace pelvaro::app
