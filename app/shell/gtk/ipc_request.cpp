/*
 * Turns the facts of one ipc request into either a finished answer or a command to run, without
 * calling into WebKit. read_ipc_request checks in a fixed order, sender, method, command name,
 * body, and the first check that fails decides the answer. Answers are built through json_answer,
 * so refusals also carry the header that lets the app's page read them. IpcRequest mostly borrows
 * its texts; an IpcCommand holds copies and can outlive the request.
 */
#include "app/shell/gtk/ipc_request.hpp"

#include <time.h>

#include <cstdint>

#include <fmt/format.h>

#include "app/shell/gtk/app_origin.hpp"
#include "pelvaro/platform/hex.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

SchemeAnswer json_answer(int status, std::string reason, std::string body) {
    SchemeAnswer answer{
        .status = status, .reason = std::move(reason), .content_type = "application/json", .body = std::move(body)};
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    answer.headers.emplace_back("Content-Type", answer.content_type);
    return answer;
}

SchemeAnswer refusal(int status, std::string reason, std::string_view text) {
    return json_answer(status, std::move(reason), base::json::write_compact(Value(std::string(text))));
}

// A fetch with a JSON content type is not a simple request, so the engine may ask first.
SchemeAnswer preflight_answer() {
    SchemeAnswer answer = json_answer(204, "No Content", "");
    answer.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    answer.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    return answer;
}

// 2 s and 345678901 ns give 2000000 + 345678 = 2345678; the rest below a microsecond is cut off.
std::int64_t thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

bool is_bytes_type(std::string_view content_type) {
    // Parameters after a semicolon are ignored; without one, find gives npos and the whole text is
    // compared.
    return content_type.substr(0, content_type.find(';')) == "application/octet-stream";
}

} // namespace

bool ipc_origin_allowed(std::optional<std::string_view> origin, std::string_view page_uri) {
    if (!is_app_address(page_uri))
        return false;
    return !origin || *origin == kAppOrigin;
}

std::optional<std::string> ipc_command_name(std::string_view uri) {
    if (!uri.starts_with(kIpcOrigin))
        return std::nullopt;
    std::string_view rest = uri.substr(kIpcOrigin.size());
    // The prefix also matches a longer host name that begins with localhost, so the slash must
    // follow directly.
    if (!rest.starts_with('/'))
        return std::nullopt;
    // For /get?x the mark is at 4, so 3 characters are taken: get. Without a mark, npos - 1 is
    // still larger than any length and takes the rest.
    rest = rest.substr(1, rest.find_first_of("?#") - 1);
    std::string name;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An escape needs both digits inside the text: %3A gives 3 * 16 + 10 = 58, a colon. A
        // broken or cut-off one is copied as it stands.
        const int high = rest[i] == '%' && i + 2 < rest.size() ? platform::hex_digit_value(rest[i + 1]) : -1;
        const int low = high >= 0 ? platform::hex_digit_value(rest[i + 2]) : -1;
        if (low >= 0) {
            name += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            name += rest[i];
        }
    }
    if (name.empty())
        return std::nullopt;
    return name;
}

bool bench_routes_built() {
    return PELVARO_BENCH_ROUTES;
}

std::variant<SchemeAnswer, IpcCommand> read_ipc_request(const IpcRequest& request, bool bench) {
    if (!request.label || !ipc_origin_allowed(request.origin, request.page_uri))
        return refusal(403, "Forbidden", "Diese Seite darf Pelvaro nicht aufrufen.");
    // Comes after the origin check, so a foreign page gets no permission from the preflight
    // either, and before the method check, which would refuse OPTIONS.
    if (request.method == "OPTIONS")
        return preflight_answer();
    if (request.method != "POST")
        return refusal(405, "Method Not Allowed", "Befehle kommen nur als POST an.");
    auto command = ipc_command_name(request.uri);
    if (!command)
        return refusal(404, "Not Found", fmt::format("Unter {} gibt es keinen Befehl.", request.uri));
    if (bench && bench_routes_built()) {
        if (*command == kBenchEchoCommand)
            return json_answer(200, "OK", "null");
        if (*command == kBenchMainCpuCommand)
            return json_answer(200, "OK", std::to_string(thread_cpu_us()));
    }

    IpcCommand call{.label = *request.label, .command = std::move(*command)};
    // An empty body keeps the default empty object as arguments, but an empty body of the bytes
    // type arrives as empty IpcBytes.
    if (is_bytes_type(request.content_type)) {
        call.arguments = IpcBytes{{request.body.begin(), request.body.end()}};
    } else if (!request.body.empty()) {
        auto parsed = base::json::parse(request.body);
        if (!parsed)
            return refusal(400, "Bad Request",
                           fmt::format("Die Argumente von {} sind kein gültiges JSON: {}", call.command,
                                       base::format_core_error(parsed.error())));
        call.arguments = std::move(*parsed);
    }
    return call;
}

SchemeAnswer ipc_resolved_answer(const Value& result) {
    return json_answer(200, "OK", base::json::write_compact(result));
}

SchemeAnswer ipc_rejected_answer(const Value& error) {
    return json_answer(400, "Bad Request", base::json::write_compact(error));
}

} // namespace pelvaro::app
