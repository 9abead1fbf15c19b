#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/app_handle.hpp"
#include "app/ports/ipc_call.hpp"
#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// The compiled-in configuration; defined in app/config/app_context.hpp.
struct AppContext;

struct WindowStateOptions {
    std::vector<std::string> denied_labels; // windows whose state is not kept
    bool size = true;
    bool position = true;
    bool maximized = true;
    bool fullscreen = true;
    bool visible = false;
    bool decorations = false;
    std::string file_name = ".window-state.json";
};

// Called in the running instance with the second start's arguments and working folder.
using SecondInstanceHandler =
    std::function<void(AppHandle& handle, const std::vector<std::string>& arguments, const std::filesystem::path& cwd)>;
// Called once on the main thread when the loop is ready and the configured windows exist
// (hidden); nothing else is delivered before it returns.
using SetupHook = std::function<void(AppHandle& handle)>;
// Called once when the program is asked to end, on a thread of its own while the event loop still
// delivers; the loop ends after it returns. What still runs is ended here.
using ExitHook = std::function<void(AppHandle& handle)>;
// The program's IPC route, on the main thread: every call of a page that is not one of the
// shell's own commands. It answers each call once.
using IpcHandler = std::function<void(IpcCall call, AppHandle& handle)>;

// Assembles the shell: add-ons and hooks in the order they are added, then run.
class ShellBuilder {
public:
    virtual ~ShellBuilder() = default;
    // A second start hands its command line to the running instance and ends with 0.
    virtual void add_single_instance(SecondInstanceHandler on_second_instance) = 0;
    virtual void add_file_dialogs() = 0;
    // No shortcut and no common handler: each combination gets its own handler when registered.
    virtual void add_global_shortcuts() = 0;
    virtual void add_notifications() = 0;
    virtual void add_window_state(WindowStateOptions options) = 0;
    // The login entry starts the program with these arguments.
    virtual void add_login_autostart(std::vector<std::string> arguments) = 0;
    virtual void on_setup(SetupHook hook) = 0;
    virtual void on_ipc(IpcHandler handler) = 0;
    virtual void on_exit(ExitHook hook) = 0;
    // The window-event policy is registered here too once it exists.
    // Builds the shell from the configuration and runs the event loop on this thread. The real
    // shell ends the process inside the loop; an error means the shell could not be built.
    virtual Result<void> run(std::shared_ptr<const AppContext> context) = 0;
    // The start-error box of the event loop, for when the shell itself could not be built.
    virtual void show_start_error(std::string_view text) = 0;
};

} // namespace pelvaro::app
