#pragma once

#include <webkit2/webkit2.h>

namespace pelvaro::app {

// Set for the window benchmark: the moment the page counts as interactive is printed.
inline constexpr const char* kBenchReadyEnvVar = "PELVARO_BENCH_READY";

// Set as well for the window benchmark with a run under way: a file whose text runs in the page
// as the body of an async function once the mark is there; its result is printed as the line
// "bench-script: <text>" ("bench-script: error: ..." when it threw).
inline constexpr const char* kBenchScriptEnvVar = "PELVARO_BENCH_SCRIPT";

bool bench_ready_requested();

// Once the page in the view has read its start data (it sets data-ready="true" on its root
// element, what the window tests wait for as well), prints the line "bench-ready" on standard
// output. The bare window of perf/ uses the same mark, so both count from the same signal. Then
// runs the script PELVARO_BENCH_SCRIPT names, if any.
void watch_bench_ready(WebKitWebView* view);

} // namespace pelvaro::app
