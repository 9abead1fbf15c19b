#pragma once

#include "app/ipc/dispatcher.hpp"

namespace pelvaro::app {

// The bodies of the commands for stored benchmarks: listing, editing, deleting, importing files,
// the chart and the usage report.
void add_benchmark_store_commands(CommandBodies& bodies);

} // namespace pelvaro::app
