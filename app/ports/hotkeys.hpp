#pragma once

#include <functional>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

enum class HotkeyState { pressed, released };

// Called on the backend's own thread; it must not block.
using HotkeyHandler = std::function<void(HotkeyState state)>;

// System-wide key combinations ("Ctrl+Alt+KeyH": modifiers, then a physical key by its code name).
// A backend that cannot grab keys refuses; its callers record that as a failed combination.
class Hotkeys {
public:
    virtual ~Hotkeys() = default;
    // Fails when the combination is taken by another program or cannot be read.
    virtual Result<void> register_hotkey(std::string_view combination, HotkeyHandler handler) {
        (void)combination, (void)handler;
        return base::fail(base::message_error("Tastenkürzel lassen sich hier nicht registrieren."));
    }
    // Every combination this program registered.
    virtual Result<void> unregister_all() { return {}; }
};

} // namespace pelvaro::app
