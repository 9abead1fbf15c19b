#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/ports/ipc_call.hpp"
#include "app/shell/gtk/asset_answer.hpp"
#include "core/base/json.hpp"

namespace pelvaro::app {

// The scheme the pages call the program through: fetch("ipc://localhost/<command>").
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// The benchmark's own routes, answered at once by the shell without the program while
// PELVARO_BENCH_IPC is set, and only in a build with them (PELVARO_BENCH_ROUTES): the echo is
// what a round trip costs on its own; the other answers with the CPU time the calling thread
// (the main thread) has used so far, in microseconds.
inline constexpr std::string_view kBenchEchoCommand = "__bench_echo";
inline constexpr std::string_view kBenchMainCpuCommand = "__bench_main_cpu";
inline constexpr const char* kBenchEnvVar = "PELVARO_BENCH_IPC";

// Whether this build has the benchmark's routes at all.
bool bench_routes_built();

// What the shell knows of one request to the ipc scheme. The label comes from the web view that
// sent it (none for a view that is not one of the program's windows), never from the page.
struct IpcRequest {
    std::string_view method;
    std::string_view uri;
    std::optional<std::string_view> origin; // the Origin header
    std::string_view page_uri;              // what the sending web view shows
    std::optional<std::string> label;
    std::string_view content_type;
    std::string_view body;
};

// A request that passed every check: the call to run for the window.
struct IpcCommand {
    std::string label;
    std::string command;
    IpcPayload arguments = base::json::Value::object();
};

// Only the app's own pages, in one of the program's windows, may call: the page must show the
// app's origin and, when the request names one, its Origin must be that origin.
bool ipc_origin_allowed(std::optional<std::string_view> origin, std::string_view page_uri);

// "plugin%3Aevent%7Clisten" from "ipc://localhost/plugin%3Aevent%7Clisten"; none for any other
// address.
std::optional<std::string> ipc_command_name(std::string_view uri);

// Either the answer the shell gives at once (a refusal, the preflight, a bench route when
// `bench` is asked for and the build has them) or the command to run. A body of raw bytes
// reaches the command as bytes; any other body must be JSON.
std::variant<SchemeAnswer, IpcCommand> read_ipc_request(const IpcRequest& request, bool bench);

// How a call's answer reaches the page: 200 with the JSON result, 400 with the refusal (a JSON
// string). Every answer of the scheme lets the app's origin read it.
SchemeAnswer ipc_resolved_answer(const base::json::Value& result);
SchemeAnswer ipc_rejected_answer(const base::json::Value& error);

} // namespace pelvaro::app
