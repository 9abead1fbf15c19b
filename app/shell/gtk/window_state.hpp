#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/ports/shell_builder.hpp"
#include "core/base/result.hpp"

namespace pelvaro::app {

// A window's remembered geometry, in logical pixels. Size and position are those of the normal
// (not maximised, not full-screen) window, so un-maximising after a restore lands where it was.
struct WindowGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool maximized = false;
    bool fullscreen = false;

    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// By window label.
using WindowStates = std::map<std::string, WindowGeometry, std::less<>>;

// Entries that do not read as a geometry are dropped; an unreadable text gives none at all.
WindowStates parse_window_states(std::string_view text);
std::string write_window_states(const WindowStates& states);

// A missing or unreadable file is no state; the window then opens as configured.
WindowStates load_window_states(const std::filesystem::path& file);
// Creates the folder, and replaces the file in one step so a crash never leaves half a file.
base::Result<void> save_window_states(const std::filesystem::path& file, const WindowStates& states);

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct RestorePlan {
    WindowSize size;
    std::optional<std::pair<std::int32_t, std::int32_t>> position; // none: as configured (centred)
    bool maximized = false;
    bool fullscreen = false;

    friend bool operator==(const RestorePlan&, const RestorePlan&) = default;
};

// How a window comes back: only the remembered parts the options keep, never below its minimum
// size, and at its old place only while that place is still on a monitor.
RestorePlan plan_restore(const std::optional<WindowGeometry>& saved, const WindowStateOptions& options,
                         WindowSize configured, WindowSize minimum, std::span<const Rect> monitors);

} // namespace pelvaro::app
