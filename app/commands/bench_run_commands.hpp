#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of starting, stopping and following a benchmark run.
void add_bench_run_commands(CommandBodies& bodies);

} // namespace pelvaro::app
