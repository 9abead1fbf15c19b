#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// Straight RGBA, 4 bytes a pixel, rows top to bottom.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct TrayMenuItem {
    std::string id; // empty for a separator
    std::string text;
    bool enabled = true;
    bool separator = false;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    Kind kind = Kind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::up;
};

struct TrayIconOptions {
    std::string id;
    std::optional<Icon> icon; // none: the backend's own placeholder
    bool menu_on_left_click = false;
    // Called on the main thread; either may be empty.
    std::function<void(const std::string& item_id)> on_menu_event;
    std::function<void(const TrayIconEvent& event)> on_icon_event;
};

// The notification-area icon. A desktop without a tray host is no failure: the icon is then
// created but stays invisible; only a real failure to create it is an error.
class Tray {
public:
    virtual ~Tray() = default;
    virtual Result<void> create(TrayIconOptions options) = 0;
    virtual bool exists(std::string_view id) = 0;
    virtual Result<void> set_menu(std::string_view id, std::vector<TrayMenuItem> items) = 0;
    virtual Result<void> set_tooltip(std::string_view id, std::string_view text) = 0;
};

} // namespace pelvaro::app
