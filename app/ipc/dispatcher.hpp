#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/arguments.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ports/app_handle.hpp"
#include "app/ports/ipc_call.hpp"
#include "core/base/json.hpp"
#include "core/base/result.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kNotInThisVersion = "Diese Funktion ist in dieser Version noch nicht enthalten.";

// What a body gets: the application state (for commands that take it), the handle, and the
// JSON arguments as read, by key.
class CommandInputs {
public:
    CommandInputs(const CommandDef& def, std::shared_ptr<App> app, AppHandle& handle, std::vector<ArgValue> args)
        : def_(def), app_(std::move(app)), handle_(handle), args_(std::move(args)) {}

    App& app() const;
    AppHandle& handle() const { return handle_; }

    // A key the command does not list, or the wrong type for it, is a fault of the body.
    template <class T> const T& arg(std::string_view key) const { return std::get<T>(args_.at(index_of(key))); }

private:
    std::size_t index_of(std::string_view key) const;

    const CommandDef& def_;
    std::shared_ptr<App> app_;
    AppHandle& handle_;
    std::vector<ArgValue> args_;
};

// Synchronous: whatever a body waits for, it waits for on its own worker thread.
using CommandBody = std::function<Result<base::json::Value>(CommandInputs& inputs)>;

// The bodies by command; a command without one answers that it is not part of this version.
class CommandBodies {
public:
    // The name must be one of the table; anything else is a fault of the program.
    CommandBodies& set(std::string_view name, CommandBody body);
    const CommandBody& at(std::size_t index) const { return bodies_.at(index); }

private:
    std::array<CommandBody, kCommandCount> bodies_;
};

enum class Dispatch { handled, not_handled };

// On the main thread: finds the command of exactly this name and starts its task without
// waiting for it. A call of any other name is left as it was, for the shell to refuse.
Dispatch dispatch_command(IpcCall& call, AppHandle& handle, const CommandBodies& bodies);

// Moves the call onto a thread of its own: bodies may block for minutes, and calls, of the same
// command too, run side by side.
void start_command_task(std::size_t command, IpcCall call, AppHandle& handle, const CommandBodies& bodies);

// Waits until no command task runs any more, at most `timeout`; true when none is left. The tasks
// hold the handle by reference, so whoever ends a handle before the process ends (a test) waits
// for them first.
bool wait_for_command_tasks(std::chrono::milliseconds timeout);

// Reads the inputs (App, handle, each argument by its key), runs the body and answers. A call
// whose inputs cannot be read is refused before the body runs; a body that throws is refused
// with an internal error. The call is answered once in every case.
void command_task(const CommandDef& def, const IpcPayload& arguments, CallAnswer answer, AppHandle& handle,
                  const CommandBody& body);

// The shell's refusal of a name no command has.
std::string command_not_found_text(std::string_view name);

// The shell's IPC route into the program: dispatch, and refuse an unknown name.
void handle_ipc_call(IpcCall call, AppHandle& handle, const CommandBodies& bodies);

} // namespace pelvaro::app
