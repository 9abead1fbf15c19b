#include "app/commands/settings_commands.hpp"

namespace pelvaro::app {

void add_settings_commands(CommandBodies& bodies) { (void)bodies; }

} // namespace pelvaro::app
