#include "app/commands/profile_commands.hpp"

namespace pelvaro::app {

void add_profile_commands(CommandBodies& bodies) { (void)bodies; }

} // namespace pelvaro::app
