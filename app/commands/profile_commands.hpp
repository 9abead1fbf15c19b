#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for profiles, sessions and game prompts.
void add_profile_commands(CommandBodies& bodies);

} // namespace pelvaro::app
