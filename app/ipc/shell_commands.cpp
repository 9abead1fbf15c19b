/*
 * Answers the "plugin:" calls of a page: the name is looked up in a fixed table, checked against
 * the capability, and the matching body is run. The bodies share one signature so that the table
 * can hold plain function pointers, and they never touch the responder; their value or error goes
 * back as a Result. Window bodies pass the caller's label on to the Windows port, while event
 * bodies need no window at all.
 */
#include "app/ipc/shell_commands.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include <fmt/format.h>

namespace pelvaro::app {

namespace {

using base::json::Value;

constexpr std::string_view kShellPrefix = "plugin:";

// A missing key, a value that is no string and arguments that are no object all end in the same
// error. An empty string passes.
Result<std::string> text_argument(std::string_view command, const Value& arguments, std::string_view key) {
    if (arguments.is_object()) {
        auto it = arguments.find(key);
        if (it != arguments.end() && it->is_string())
            return it->get<std::string>();
    }
    return base::fail(base::message_error(fmt::format("Der Befehl „{}“ braucht den Text „{}“.", command, key)));
}

// The first number is 1. The atomic increment keeps numbers distinct when calls arrive on several
// threads, and one count serves all windows.
std::uint64_t next_subscription() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// The event name must be present but is not kept, so listening twice to one event gives two
// different numbers.
Result<Value> listen(std::string_view, const Value& arguments, Windows&) {
    TRY(text_argument("plugin:event|listen", arguments, "event"));
    return Value(next_subscription());
}

// Looks at nothing it is given, so it succeeds for any arguments.
Result<Value> acknowledge(std::string_view, const Value&, Windows&) {
    return Value(nullptr);
}

Result<Value> emit(std::string_view, const Value& arguments, Windows&) {
    // A page cannot send the program's events; the call is answered and dropped.
    TRY(text_argument("plugin:event|emit", arguments, "event"));
    return Value(nullptr);
}

Result<Value> close(std::string_view label, const Value&, Windows& windows) {
    TRY(windows.request_close(label));
    return Value(nullptr);
}

Result<Value> minimize(std::string_view label, const Value&, Windows& windows) {
    TRY(windows.minimize(label));
    return Value(nullptr);
}

Result<Value> toggle_maximize(std::string_view label, const Value&, Windows& windows) {
    TRY(windows.toggle_maximize(label));
    return Value(nullptr);
}

Result<Value> is_maximized(std::string_view label, const Value&, Windows& windows) {
    return Value(TRY(windows.is_maximized(label)));
}

Result<Value> start_dragging(std::string_view label, const Value&, Windows& windows) {
    TRY(windows.start_dragging(label));
    return Value(nullptr);
}

// Names are compared exactly, case included: "northEast" is found, "northeast" is not.
constexpr std::array<std::pair<std::string_view, ResizeEdge>, 8> kEdges{{
    {"north", ResizeEdge::north},
    {"south", ResizeEdge::south},
    {"east", ResizeEdge::east},
    {"west", ResizeEdge::west},
    {"northEast", ResizeEdge::north_east},
    {"northWest", ResizeEdge::north_west},
    {"southEast", ResizeEdge::south_east},
    {"southWest", ResizeEdge::south_west},
}};

// A missing direction and an unknown one give different errors; in both cases the window is left
// alone.
Result<Value> start_resize_dragging(std::string_view label, const Value& arguments, Windows& windows) {
    auto direction = TRY(text_argument("plugin:window|start_resize_dragging", arguments, "direction"));
    for (const auto& [name, edge] : kEdges) {
        if (name == direction) {
            TRY(windows.start_resize_dragging(label, edge));
            return Value(nullptr);
        }
    }
    return base::fail(base::message_error(fmt::format("Unbekannte Fensterkante „{}“.", direction)));
}

using ShellBody = Result<Value> (*)(std::string_view label, const Value& arguments, Windows& windows);

// `name` is the full name with its prefix, because routing compares whole names.
struct ShellCommand {
    std::string_view name;
    ShellBody body;
};

// Every shell command this shell knows; the capability decides which a window may call.
constexpr std::array<ShellCommand, 11> kShellCommands{{
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", acknowledge},
    {"plugin:event|emit", emit},
    {"plugin:event|emit_to", emit},
    {"plugin:window|close", close},
    {"plugin:window|minimize", minimize},
    {"plugin:window|toggle_maximize", toggle_maximize},
    {"plugin:window|internal_toggle_maximize", toggle_maximize},
    {"plugin:window|is_maximized", is_maximized},
    {"plugin:window|start_dragging", start_dragging},
    {"plugin:window|start_resize_dragging", start_resize_dragging},
}};

} // namespace

// Looks at the prefix only: a name with it but without a table entry still counts as a shell
// command and is then refused by route_shell_command.
bool is_shell_command(std::string_view name) {
    return name.starts_with(kShellPrefix);
}

std::string shell_command_refused_text(std::string_view label, std::string_view name) {
    return fmt::format("Das Fenster „{}“ darf den Befehl „{}“ nicht aufrufen.", label, name);
}

void route_shell_command(std::string_view label, std::string_view name, const base::json::Value& arguments,
                         AppHandle& handle, std::unique_ptr<Responder> responder, const Capability& capability) {
    // Takes the responder before anything can fail: if a path leaves without an answer, the
    // destructor of CallAnswer rejects the call.
    CallAnswer answer(std::move(responder));
    const ShellCommand* command = nullptr;
    for (const ShellCommand& candidate : kShellCommands)
        if (candidate.name == name)
            command = &candidate;
    // Unknown and forbidden commands get the same text. The null check also guards the use of
    // `command` below.
    if (!command || !capability_allows(capability, label, name)) {
        answer.reject(shell_command_refused_text(label, name));
        return;
    }
    // The lambda captures by reference, so it may run only while this function is still active.
    answer_with(answer, [&] { return command->body(label, arguments, handle.windows()); });
}

} // namespace pelvaro::app
