// IPC requests and their arguments from any bytes. Byte 0 holds switches: 1 the request comes from
// one of the program's windows, 2 it names an Origin, 4 the round-trip bench is on, 8 only the
// arguments are read. A request is then five lines (method, address, Origin, the page shown,
// content type) and the body; for the arguments alone byte 1 picks the command, 16 in byte 0 sends
// the body as bytes, and the rest is the body.
//
// A request is refused exactly when it may not call, always as a JSON string the app's origin may
// read; one that passes names its command as the address does and carries its body unchanged. The
// arguments that read are one per key of the command, each of its type; a refusal names the key
// and the command.

#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>

#include "app/ipc/arguments.hpp"
#include "app/ipc/command_table.hpp"
#include "app/shell/gtk/app_origin.hpp"
#include "app/shell/gtk/ipc_request.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using base::json::Value;
using fuzz::require;

namespace {

std::string_view next_line(std::string_view& rest) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

std::string percent_encoded(std::string_view name) {
    std::string out;
    for (unsigned char c : name)
        out += fmt::format("%{:02X}", c);
    return out;
}

void check_arguments(const app::CommandDef& def, const app::IpcPayload& payload) {
    auto values = app::read_arguments(def, payload);
    if (!values) {
        auto text = base::format_core_error(values.error());
        require(base::is_valid_utf8(text), "a refusal that is not UTF-8");
        require(std::ranges::any_of(def.args(),
                                    [&](const app::ArgDef& arg) {
                                        return text.starts_with(app::invalid_args_text(def.name, arg.key, ""));
                                    }),
                "a refusal that names no key of the command");
        return;
    }
    require(values->size() == def.args().size(), "another number of arguments than the command takes");
    require(def.args().empty() || std::holds_alternative<Value>(payload), "arguments read from a bytes payload");
    for (std::size_t i = 0; i < values->size(); ++i) {
        const auto& arg = def.args()[i];
        // ArgValue lists its types in the order of ArgType
        require((*values)[i].index() == static_cast<std::size_t>(arg.type), "an argument of another type");
        const Value& object = std::get<Value>(payload);
        bool present = object.is_object() && object.contains(std::string(arg.key));
        require(present || arg.type == app::ArgType::optional_text, "a required argument was made up");
        if (arg.type == app::ArgType::text)
            require(std::get<std::string>((*values)[i]) == object[std::string(arg.key)].get<std::string>(),
                    "a text argument reads as another text");
        if (arg.type == app::ArgType::optional_text && !present)
            require(!std::get<std::optional<std::string>>((*values)[i]), "a missing optional text reads as one");
    }
}

void check_answer(const app::SchemeAnswer& answer) {
    static const std::set<int> kStatuses{200, 204, 400, 403, 404, 405};
    require(kStatuses.contains(answer.status), "an answer of another status");
    require(std::ranges::count(answer.headers, std::pair<std::string, std::string>("Access-Control-Allow-Origin",
                                                                                   std::string(app::kAppOrigin))) == 1,
            "an answer the app's origin may not read");
    if (answer.status == 204) {
        require(answer.body.empty(), "a preflight with a body");
        return;
    }
    auto body = base::json::parse(answer.body);
    require(body.has_value(), "an answer that is no JSON");
    require(answer.status == 200 ? body->is_null() : body->is_string(), "a refusal that is no JSON string");
}

void check_request(std::uint8_t switches, std::string_view rest) {
    app::IpcRequest request{
        .method = next_line(rest),
        .uri = next_line(rest),
        .origin = next_line(rest),
        .page_uri = next_line(rest),
        .label = std::nullopt,
        .content_type = next_line(rest),
        .body = rest,
    };
    if (!(switches & 2))
        request.origin.reset();
    if (switches & 1)
        request.label = "main";
    const bool bench = (switches & 4) != 0;

    auto name = app::ipc_command_name(request.uri);
    if (name) {
        require(!name->empty(), "an empty command name");
        auto address = std::string(app::kIpcOrigin) + "/" + percent_encoded(*name);
        require(app::ipc_command_name(address) == *name, "an encoded command name decodes as another");
    }
    bool may_call = request.label && app::ipc_origin_allowed(request.origin, request.page_uri);
    require(!may_call || app::is_app_address(request.page_uri), "a page of another origin may call");

    auto read = app::read_ipc_request(request, bench);
    if (auto* answer = std::get_if<app::SchemeAnswer>(&read)) {
        check_answer(*answer);
        require((answer->status == 403) == !may_call, "refused as forbidden otherwise than the origin rule says");
        require(answer->status != 200 ||
                    (bench && (name == app::kBenchEchoCommand || name == app::kBenchMainCpuCommand)),
                "a bench route outside the bench");
        require(answer->status != 204 || request.method == "OPTIONS", "a preflight for another method");
        return;
    }
    const auto& command = std::get<app::IpcCommand>(read);
    require(may_call && request.method == "POST", "a call that may not be made");
    require(command.label == *request.label, "a call of another window");
    require(name && command.command == *name, "a call of another command");
    if (auto* bytes = std::get_if<app::IpcBytes>(&command.arguments)) {
        require(std::string_view(reinterpret_cast<const char*>(bytes->bytes.data()), bytes->bytes.size()) ==
                    request.body,
                "a bytes body that changed");
    } else {
        const auto& value = std::get<Value>(command.arguments);
        auto expected = request.body.empty() ? Value::object() : *base::json::parse(request.body);
        require(base::json::json_equal(value, expected), "a JSON body that changed");
    }
    if (auto index = app::find_command(command.command))
        check_arguments(app::kCommandTable[*index], command.arguments);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    if (!(data[0] & 8)) {
        check_request(data[0], fuzz::as_text(data + 1, size - 1));
        return 0;
    }
    const auto& def = app::kCommandTable[data[1] % app::kCommandCount];
    auto body = fuzz::as_text(data + 2, size - 2);
    if (data[0] & 16) {
        check_arguments(def, app::IpcBytes{{body.begin(), body.end()}});
        return 0;
    }
    auto value = base::json::parse(body);
    if (value)
        check_arguments(def, *value);
    return 0;
}
