#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelvaro::app {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A window the shell builds: the configured main window at start, or one the program creates in
// code (prompt, overlay).
struct WindowOptions {
    std::string label;
    std::string page; // inside the embedded frontend: "index.html#prompt"
    std::string title;
    double width = 0; // inner size, logical pixels
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool center = false; // where no remembered place applies
    // Until the page paints; none: the shell's own for windows created in code.
    std::optional<Rgba> background;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focused = true; // takes the keyboard focus when shown
    bool focusable = true;
    bool transparent = false;
    bool shadow = true;         // an X11 window's shadow is the compositor's; the GTK backend leaves it be
    bool click_through = false; // ignores all mouse input from the moment it is built
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool maximized = false; // where no remembered state applies
    bool fullscreen = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool javascript = true;
    // Kept as configured; the GTK backend has nothing to set for them: the web view takes file
    // drops by itself, X11 cannot keep a window out of screen captures, and a bare web view has
    // neither browser accelerator keys nor zoom keys of its own.
    bool drag_drop = true;
    bool content_protected = false;
    bool accelerator_keys = true;
    bool zoom_hotkeys = false;
};

} // namespace pelvaro::app
