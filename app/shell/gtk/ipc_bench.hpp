#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

namespace pelvaro::app {

// The number of round trips PELVARO_BENCH_IPC asks for; none when it is unset or no count.
std::optional<int> ipc_bench_count();

// Once the page in the view has loaded, times `count` calls of get_settings and as many of the
// bare echo route from inside the page, prints both and the ratio, and ends the program through
// `exit` (0, or 1 when a call failed).
void start_ipc_bench(WebKitWebView* view, int count, std::function<void(int code)> exit);

} // namespace pelvaro::app
