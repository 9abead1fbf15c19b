#pragma once

#include <cstdint>
#include <string_view>

#include "app/ports/app_handle.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kPromptWindow = "prompt";

struct WindowPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const WindowPosition&) const = default;
};

// The game-start prompt: small, frameless, on top, no taskbar entry, created hidden.
WindowOptions prompt_window_options();

// Bottom right of the whole monitor, 24 logical pixels from its right edge and 72 from its bottom.
WindowPosition prompt_position(const Monitor& monitor);

// Main thread only. Builds, places and shows the prompt; nothing when it is open already.
void open_prompt_window(AppHandle& handle);
void close_prompt_window(AppHandle& handle);

} // namespace pelvaro::app
