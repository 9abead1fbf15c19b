#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// A window the program creates in code (the main window comes from the configuration).
struct WindowSpec {
    std::string label;
    std::string page; // inside the embedded frontend: "index.html#prompt"
    std::string title;
    double width = 0; // inner size, logical pixels
    double height = 0;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focused = true; // takes the keyboard focus when shown
    bool focusable = true;
    bool transparent = false;
    bool shadow = true;
};

// Physical pixels; the whole monitor, not its work area.
struct Monitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
};

// The program's windows, found by label ("main", "prompt", "overlay"). Callable from any thread:
// the backend carries each call to the main thread and waits for it (directly when already there).
class Windows {
public:
    virtual ~Windows() = default;
    virtual bool exists(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<void> unminimize(std::string_view label) = 0;
    virtual Result<void> focus(std::string_view label) = 0;
    virtual Result<bool> is_visible(std::string_view label) = 0;
    virtual Result<bool> is_minimized(std::string_view label) = 0;
    virtual Result<void> create(const WindowSpec& spec) = 0;
    virtual Result<void> close(std::string_view label) = 0;
    virtual Result<void> set_title(std::string_view label, std::string_view title) = 0;
    // None when the system names no primary monitor.
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    // Top-left corner in physical pixels.
    virtual Result<void> move_to(std::string_view label, std::int32_t x, std::int32_t y) = 0;
    // Hands an event with its payload (compact JSON text) to the listeners of the page in that
    // window; nobody waits for them. A backend without events yet refuses, which senders ignore.
    virtual Result<void> emit(std::string_view label, std::string_view event, std::string_view payload_json) {
        (void)label, (void)event, (void)payload_json;
        return base::fail(base::message_error("Ereignisse erreichen die Fenster noch nicht."));
    }
};

} // namespace pelvaro::app
