#pragma once

namespace pelvaro::app {

// Global hotkeys. Nothing is registered yet; registering and unregistering combinations come
// with the hotkey actions.
class Hotkeys {
public:
    virtual ~Hotkeys() = default;
};

} // namespace pelvaro::app
