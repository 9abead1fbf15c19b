#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of pause_hotkeys and hotkey_errors.
void add_hotkey_commands(CommandBodies& bodies);

} // namespace pelvaro::app
