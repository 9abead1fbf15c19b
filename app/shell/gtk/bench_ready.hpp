#pragma once

#include <webkit2/webkit2.h>

namespace pelvaro::app {

// Set for the window benchmark: the moment the page counts as interactive is printed.
inline constexpr const char* kBenchReadyEnvVar = "PELVARO_BENCH_READY";

bool bench_ready_requested();

// Once the page in the view has read its start data (it sets data-ready="true" on its root
// element, what the window tests wait for as well), prints the line "bench-ready" on standard
// output. The bare window of perf/ uses the same mark, so both count from the same signal.
void watch_bench_ready(WebKitWebView* view);

} // namespace pelvaro::app
