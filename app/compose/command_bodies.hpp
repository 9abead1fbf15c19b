#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies this version has, bound to their command names.
const CommandBodies& builtin_command_bodies();

} // namespace pelvaro::app
