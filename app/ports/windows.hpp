#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/config/window_options.hpp"
#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// What happened to one of the windows, as far as the program's policy cares.
struct WindowEvent {
    enum class Kind { close_requested, resized, other };
    Kind kind = Kind::other;
};

// Only a close request can be answered with prevent_close; the window then stays as it is.
enum class WindowEventAnswer { proceed, prevent_close };

// Called on the main thread for every window's events, before the backend's default handling.
using WindowEventHandler = std::function<WindowEventAnswer(std::string_view label, const WindowEvent& event)>;

// The edge or corner a frameless window is resized at.
enum class ResizeEdge { north, south, east, west, north_east, north_west, south_east, south_west };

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
    // On screen: exists, visible and not minimised; a query that fails counts as not visible, or
    // as not minimised. A backend may answer it in one trip to the main thread.
    virtual bool shown(std::string_view label) {
        if (!exists(label))
            return false;
        auto visible = is_visible(label);
        if (!visible || !*visible)
            return false;
        auto minimized = is_minimized(label);
        return !(minimized && *minimized);
    }
    virtual Result<void> create(const WindowOptions& options) = 0;
    virtual Result<void> close(std::string_view label) = 0;
    virtual Result<void> set_title(std::string_view label, std::string_view title) = 0;
    // None when the system names no primary monitor.
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    // Top-left corner in physical pixels.
    virtual Result<void> move_to(std::string_view label, std::int32_t x, std::int32_t y) = 0;
    // The title bar of the frameless windows drives these. A backend that cannot refuses; the page
    // reports nothing of it.
    // As if the user had closed the window: its close handling decides what happens.
    virtual Result<void> request_close(std::string_view label) { return refused(label, "schließen"); }
    virtual Result<void> minimize(std::string_view label) { return refused(label, "minimieren"); }
    virtual Result<void> toggle_maximize(std::string_view label) { return refused(label, "maximieren"); }
    virtual Result<bool> is_maximized(std::string_view label) {
        TRY(refused(label, "befragen"));
        return false;
    }
    // Moves or resizes the window with the pointer until the button is released.
    virtual Result<void> start_dragging(std::string_view label) { return refused(label, "verschieben"); }
    virtual Result<void> start_resize_dragging(std::string_view label, ResizeEdge edge) {
        (void)edge;
        return refused(label, "in der Größe ändern");
    }
    // The overlay and the window policy need these. A backend that cannot refuses; their callers
    // ignore that or report the text.
    // Every connected monitor in the system's order; physical pixels and scale factor.
    virtual Result<std::vector<Monitor>> monitors() {
        return base::fail(base::message_error("Die Bildschirme lassen sich hier nicht abfragen."));
    }
    // Inner size in physical pixels.
    virtual Result<void> set_size(std::string_view label, std::uint32_t width, std::uint32_t height) {
        (void)width, (void)height;
        return refused(label, "in der Größe ändern");
    }
    // Clicks pass through to whatever lies below (the game under the overlay).
    virtual Result<void> set_ignore_mouse(std::string_view label, bool ignore) {
        (void)ignore;
        return refused(label, "durchklickbar machen");
    }
    // Gone at once, without the close handling that close() goes through.
    virtual Result<void> destroy(std::string_view label) { return refused(label, "entfernen"); }
    // One handler for all windows; a later one replaces it.
    virtual Result<void> set_event_handler(WindowEventHandler handler) {
        (void)handler;
        return base::fail(base::message_error("Fensterereignisse erreichen das Programm hier nicht."));
    }
    // Hands an event with its payload (compact JSON text) to the listeners of the page in that
    // window; nobody waits for them.
    virtual Result<void> emit(std::string_view label, std::string_view event, std::string_view payload_json) = 0;

private:
    static Result<void> refused(std::string_view label, std::string_view what) {
        return base::fail(base::message_error(fmt::format("Das Fenster „{}“ lässt sich hier nicht {}.", label, what)));
    }
};

} // namespace pelvaro::app
