#include "app/commands/update_commands.hpp"

namespace pelvaro::app {

void add_update_commands(CommandBodies& bodies) { (void)bodies; }

} // namespace pelvaro::app
