#include "app/windows/prompt_window.hpp"

#include "app/windows/pixel_math.hpp"

namespace pelvaro::app {

namespace {

// The window's own 420 x 232 plus the gap to the right edge (24) and to the bottom (72).
constexpr double kPromptRightSpan = 444;
constexpr double kPromptBottomSpan = 304;

} // namespace

WindowOptions prompt_window_options() {
    return WindowOptions{
        .label = std::string(kPromptWindow),
        .page = "index.html#prompt",
        .title = "Pelvaro",
        .width = 420,
        .height = 232,
        .resizable = false,
        .decorations = false,
        .always_on_top = true,
        .skip_taskbar = true,
        .visible = false,
        .focused = false,
        // Unlike the overlay it takes clicks and keys, is opaque and keeps its shadow.
        .focusable = true,
        .transparent = false,
        .shadow = true,
    };
}

WindowPosition prompt_position(const Monitor& monitor) {
    const std::int64_t right = std::int64_t{monitor.x} + monitor.width;
    const std::int64_t bottom = std::int64_t{monitor.y} + monitor.height;
    return WindowPosition{
        .x = clamp_to_i32(right - clamp_to_i32(kPromptRightSpan * monitor.scale)),
        .y = clamp_to_i32(bottom - clamp_to_i32(kPromptBottomSpan * monitor.scale)),
    };
}

void open_prompt_window(AppHandle& handle) {
    auto& windows = handle.windows();
    if (windows.exists(kPromptWindow))
        return;
    if (!windows.create(prompt_window_options()))
        return;
    // Without a monitor to go by, the window stays where the shell put it.
    if (auto primary = windows.primary_monitor(); primary && *primary) {
        auto at = prompt_position(**primary);
        (void)windows.move_to(kPromptWindow, at.x, at.y);
    }
    (void)windows.show(kPromptWindow);
}

void close_prompt_window(AppHandle& handle) {
    if (handle.windows().exists(kPromptWindow))
        (void)handle.windows().close(kPromptWindow);
}

} // namespace pelvaro::app
