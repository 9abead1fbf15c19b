#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "app/ports/tray.hpp"

namespace pelvaro::app {

// The shell's event loop on the main thread.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Ends the event loop and the process with this code. Callable from any thread; when the
    // request cannot reach the loop, the shell cleans up and ends the process at once.
    virtual void exit(int code) = 0;
    // Runs the task on the main thread, after what is queued there.
    virtual void post(std::function<void()> task) = 0;
    // The modal start-error box (caption "Pelvaro", error icon, one OK button). The real shell
    // ends the process with code 1 when it is closed and never returns.
    virtual void show_start_error(std::string_view text) = 0;
    // The program's default window icon from the compiled-in configuration; none when there is
    // none or it cannot be converted.
    virtual std::optional<Icon> default_window_icon() = 0;
};

} // namespace pelvaro::app
