#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// overlay_data, overlay_size and list_monitors.
void add_window_commands(CommandBodies& bodies);

} // namespace pelvaro::app
