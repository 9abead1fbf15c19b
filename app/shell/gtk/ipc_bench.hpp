#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

namespace pelvaro::app {

// How many single calls of each route the benchmark makes after the others, and how far apart.
inline constexpr const char* kBenchSpacedEnvVar = "PELVARO_BENCH_SPACED";
inline constexpr const char* kBenchGapEnvVar = "PELVARO_BENCH_GAP_MS";

// The number of round trips PELVARO_BENCH_IPC asks for; none when it is unset or no count.
std::optional<int> ipc_bench_count();

// Once the page in the view has loaded, times from inside the page `count` calls of get_settings
// and as many of the bare echo route in a loop of awaits, the main thread's CPU time per call
// under eight callers at once, and single calls of each with a pause between them
// (PELVARO_BENCH_SPACED, 10 by default, PELVARO_BENCH_GAP_MS apart, 2000 by default); prints
// each with its ratio, a last line "json: {...}", and ends the program through `exit` (0, or 1
// when a call failed).
void start_ipc_bench(WebKitWebView* view, int count, std::function<void(int code)> exit);

} // namespace pelvaro::app
