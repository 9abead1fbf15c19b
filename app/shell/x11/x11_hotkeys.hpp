#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/ports/hotkeys.hpp"

// Xlib's types stay out of this header; the display is held as an opaque pointer.
struct _XDisplay;

namespace pelvaro::app {

// A combination as X11 grabs it: the modifier mask and the key code of the physical key.
struct X11Combination {
    unsigned int modifiers = 0;
    std::uint8_t keycode = 0;
    bool operator==(const X11Combination&) const = default;
};

// "Ctrl+Alt+KeyH" to its mask and code: the key's evdev code + 8, so that the same key is meant
// on every layout (a German one swaps Y and Z). None for a text no hotkey can be.
std::optional<X11Combination> parse_x11_combination(std::string_view combination);

// Global hotkeys grabbed on the root window of a display connection of their own, read on a
// thread of their own. A key held down fires once, however often the server repeats it.
class X11GlobalHotkeys final : public Hotkeys {
public:
    // None display name: $DISPLAY.
    static Result<std::unique_ptr<X11GlobalHotkeys>> open(const std::optional<std::string>& display_name = {});
    ~X11GlobalHotkeys() override;
    X11GlobalHotkeys(const X11GlobalHotkeys&) = delete;
    X11GlobalHotkeys& operator=(const X11GlobalHotkeys&) = delete;

    Result<void> register_hotkey(std::string_view combination, HotkeyHandler handler) override;
    Result<void> unregister_all() override;

private:
    struct Grab {
        X11Combination combination;
        std::shared_ptr<HotkeyHandler> handler;
        bool pressed = false;
    };

    X11GlobalHotkeys(_XDisplay* display, int wake_read, int wake_write);
    void read_events();
    void wake_reader();
    void ungrab(const X11Combination& combination);

    _XDisplay* display_;
    int wake_read_;
    int wake_write_;
    std::mutex mutex_; // the display and the grabs
    std::vector<Grab> grabs_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

} // namespace pelvaro::app
