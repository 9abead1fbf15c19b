#include "app/commands/system_commands.hpp"

namespace pelvaro::app {

void add_system_commands(CommandBodies& bodies) { (void)bodies; }

} // namespace pelvaro::app
