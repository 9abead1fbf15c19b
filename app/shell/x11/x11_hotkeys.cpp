/*
 * Grabs key combinations on the X root window over a connection of its own and calls their
 * handlers from a reader thread. open() makes the connection and a wake pipe, and the constructor
 * starts the reader; from then on mutex_ guards both grabs_ and the traffic with the server.
 * register_hotkey() tries the grab before it adds to grabs_, and the reader matches key events
 * against that list.
 */
#include "app/shell/x11/x11_hotkeys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <span>
#include <utility>

#include <fmt/format.h>

namespace pelvaro::app {

namespace {

struct KeyCode {
    std::string_view name;
    std::uint8_t evdev;
};

// Linux input codes of the keys a combination may name.
constexpr std::array<KeyCode, 79> kKeyCodes{{
    {"KeyQ", 16},       {"KeyW", 17},    {"KeyE", 18},    {"KeyR", 19},      {"KeyT", 20},     {"KeyY", 21},
    {"KeyU", 22},       {"KeyI", 23},    {"KeyO", 24},    {"KeyP", 25},      {"KeyA", 30},     {"KeyS", 31},
    {"KeyD", 32},       {"KeyF", 33},    {"KeyG", 34},    {"KeyH", 35},      {"KeyJ", 36},     {"KeyK", 37},
    {"KeyL", 38},       {"KeyZ", 44},    {"KeyX", 45},    {"KeyC", 46},      {"KeyV", 47},     {"KeyB", 48},
    {"KeyN", 49},       {"KeyM", 50},    {"Digit1", 2},   {"Digit2", 3},     {"Digit3", 4},    {"Digit4", 5},
    {"Digit5", 6},      {"Digit6", 7},   {"Digit7", 8},   {"Digit8", 9},     {"Digit9", 10},   {"Digit0", 11},
    {"F1", 59},         {"F2", 60},      {"F3", 61},      {"F4", 62},        {"F5", 63},       {"F6", 64},
    {"F7", 65},         {"F8", 66},      {"F9", 67},      {"F10", 68},       {"F11", 87},      {"F12", 88},
    {"F13", 183},       {"F14", 184},    {"F15", 185},    {"F16", 186},      {"F17", 187},     {"F18", 188},
    {"F19", 189},       {"F20", 190},    {"F21", 191},    {"F22", 192},      {"F23", 193},     {"F24", 194},
    {"Numpad7", 71},    {"Numpad8", 72}, {"Numpad9", 73}, {"Numpad4", 75},   {"Numpad5", 76},  {"Numpad6", 77},
    {"Numpad1", 79},    {"Numpad2", 80}, {"Numpad3", 81}, {"Numpad0", 82},   {"Insert", 110},  {"Delete", 111},
    {"Home", 102},      {"End", 107},    {"PageUp", 104}, {"PageDown", 109}, {"ArrowUp", 103}, {"ArrowDown", 108},
    {"ArrowLeft", 105},
}};
constexpr std::array<KeyCode, 4> kMoreKeyCodes{
    {{"ArrowRight", 106}, {"Space", 57}, {"Pause", 119}, {"ScrollLock", 70}}};
// An X keycode is the input code plus this: KeyQ is 16 in the table and 24 in X.
constexpr std::uint8_t kEvdevOffset = 8;

struct Modifier {
    std::string_view name;
    unsigned int mask;
};
constexpr std::array<Modifier, 4> kModifierMasks{{
    {"Ctrl", ControlMask},
    {"Alt", Mod1Mask},
    {"Shift", ShiftMask},
    {"Super", Mod4Mask},
}};

// Caps Lock and Num Lock must not turn a hotkey off, so each combination is grabbed with them too.
constexpr unsigned int kIgnoredMasks = LockMask | Mod2Mask;
// The server compares a grab's modifiers exactly, so one hotkey takes four grabs: Ctrl+KeyQ is
// keycode 24 with Ctrl alone, with Caps Lock, with Num Lock and with both.
constexpr std::array<unsigned int, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::optional<std::uint8_t> evdev_code(std::string_view name) {
    for (const auto& table : {std::span<const KeyCode>(kKeyCodes), std::span<const KeyCode>(kMoreKeyCodes)})
        for (const auto& key : table)
            if (key.name == name)
                return key.evdev;
    return std::nullopt;
}

// Errors of a grab arrive asynchronously; XSync makes them arrive before the grab's result is
// told. The handler is global to Xlib, so it is set only around a grab, and passes on whatever
// belongs to another connection (GTK's).
std::mutex g_trap_lock;
Display* g_trap_display = nullptr;
bool g_trap_access = false;
int (*g_previous_handler)(Display*, XErrorEvent*) = nullptr;

// Xlib's default handler would end the process, so errors of the trapped connection stop here.
// BadAccess is the server's word that another client holds the grab.
int trap_errors(Display* display, XErrorEvent* error) {
    if (display == g_trap_display) {
        if (error->error_code == BadAccess)
            g_trap_access = true;
        return 0;
    }
    return g_previous_handler ? g_previous_handler(display, error) : 0;
}

} // namespace

// Modifiers come first and the last part must be a key. "Ctrl+Shift+KeyA" sets two masks in two
// rounds, then finds no further plus and turns KeyA, 30, into keycode 38. "Ctrl+" leaves an empty
// last part and gives none.
std::optional<X11Combination> parse_x11_combination(std::string_view combination) {
    X11Combination out;
    while (true) {
        auto plus = combination.find('+');
        auto part = combination.substr(0, plus);
        if (plus == std::string_view::npos) {
            auto code = evdev_code(part);
            if (!code)
                return std::nullopt;
            out.keycode = static_cast<std::uint8_t>(*code + kEvdevOffset);
            return out;
        }
        bool known = false;
        for (const auto& m : kModifierMasks)
            if (m.name == part) {
                out.modifiers |= m.mask;
                known = true;
            }
        if (!known)
            return std::nullopt;
        combination.remove_prefix(plus + 1);
    }
}

Result<std::unique_ptr<X11GlobalHotkeys>> X11GlobalHotkeys::open(const std::optional<std::string>& display_name) {
    Display* display = XOpenDisplay(display_name ? display_name->c_str() : nullptr);
    if (display == nullptr)
        return base::fail(base::message_error("Die Anzeige für die Tastenkürzel lässt sich nicht öffnen."));
    // Without this the server sends a release before every repeated press.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    // Non-blocking at both ends: the reader can drain the pipe until it is empty, and a wake-up
    // that meets a full pipe may be dropped, as poll() returns then anyway.
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        XCloseDisplay(display);
        return base::fail(base::io_error_from_errno(errno));
    }
    return std::unique_ptr<X11GlobalHotkeys>(new X11GlobalHotkeys(display, wake[0], wake[1]));
}

X11GlobalHotkeys::X11GlobalHotkeys(_XDisplay* display, int wake_read, int wake_write)
    : display_(display), wake_read_(wake_read), wake_write_(wake_write) {
    XSelectInput(display_, DefaultRootWindow(display_), KeyPressMask | KeyReleaseMask);
    XFlush(display_);
    reader_ = std::thread([this] { read_events(); });
}

// XSync may have read key events into Xlib's queue, where poll() on the socket does not see them.
void X11GlobalHotkeys::wake_reader() {
    char byte = 0;
    (void)!write(wake_write_, &byte, 1);
}

// The flag is set before the wake-up, so the reader finds it on leaving poll(), and the join comes
// before anything the reader uses is closed. A handler must not destroy this object: it runs on
// the reader, which cannot join itself.
X11GlobalHotkeys::~X11GlobalHotkeys() {
    stopping_ = true;
    wake_reader();
    reader_.join();
    {
        std::lock_guard lock(mutex_);
        for (const auto& grab : grabs_)
            ungrab(grab.combination);
        XCloseDisplay(display_);
    }
    close(wake_read_);
    close(wake_write_);
}

// Callers hold mutex_. Giving back a variant that was not granted does nothing, so a partly
// refused grab can be undone whole.
void X11GlobalHotkeys::ungrab(const X11Combination& combination) {
    for (auto variant : kLockVariants)
        XUngrabKey(display_, combination.keycode, combination.modifiers | variant, DefaultRootWindow(display_));
}

Result<void> X11GlobalHotkeys::register_hotkey(std::string_view combination, HotkeyHandler handler) {
    auto parsed = parse_x11_combination(combination);
    if (!parsed)
        return base::fail(base::message_error(fmt::format("Die Tastenkombination „{}“ ist unbekannt.", combination)));
    std::lock_guard lock(mutex_);
    bool taken = false;
    {
        // mutex_ covers this object alone, while the trap and Xlib's handler are shared by the
        // process, so a second lock is taken inside it.
        std::lock_guard trap(g_trap_lock);
        XSync(display_, False); // earlier errors are not this grab's
        g_trap_display = display_;
        g_trap_access = false;
        g_previous_handler = XSetErrorHandler(trap_errors);
        for (auto variant : kLockVariants)
            XGrabKey(display_, parsed->keycode, parsed->modifiers | variant, DefaultRootWindow(display_), False,
                     GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        taken = g_trap_access;
        XSetErrorHandler(g_previous_handler);
        g_trap_display = nullptr;
    }
    if (taken) {
        // the variants that were had are given back, so no half of it stays grabbed
        ungrab(*parsed);
        XSync(display_, False);
        return base::fail(base::message_error(
            fmt::format("Die Tastenkombination {} ist schon von einem anderen Programm belegt.", combination)));
    }
    // The server refuses only what another client holds, so registering a combination twice
    // succeeds and both handlers run on a press. The shared pointer keeps a handler alive while
    // the reader calls it.
    grabs_.push_back({*parsed, std::make_shared<HotkeyHandler>(std::move(handler))});
    wake_reader();
    return {};
}

// A handler the reader has already picked may still run after this returns. A key held down
// meanwhile brings no released call, since its entry is gone.
Result<void> X11GlobalHotkeys::unregister_all() {
    std::lock_guard lock(mutex_);
    for (const auto& grab : grabs_)
        ungrab(grab.combination);
    grabs_.clear();
    XSync(display_, False);
    wake_reader();
    return {};
}

void X11GlobalHotkeys::read_events() {
    std::array<pollfd, 2> fds{{{ConnectionNumber(display_), POLLIN, 0}, {wake_read_, POLLIN, 0}}};
    while (!stopping_) {
        std::vector<std::pair<std::shared_ptr<HotkeyHandler>, HotkeyState>> fired;
        {
            std::lock_guard lock(mutex_);
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != KeyPress && event.type != KeyRelease)
                    continue;
                // Ctrl+KeyQ with Num Lock on arrives as 4 | 16 = 20 and is compared as 4.
                auto modifiers = event.xkey.state & ~kIgnoredMasks;
                for (auto& grab : grabs_) {
                    if (grab.combination.keycode != event.xkey.keycode)
                        continue;
                    if (event.type == KeyRelease) {
                        // the modifiers may be gone before the key is let go
                        if (std::exchange(grab.pressed, false))
                            fired.emplace_back(grab.handler, HotkeyState::released);
                    } else if (grab.combination.modifiers == modifiers && !std::exchange(grab.pressed, true)) {
                        // A held key sends press after press; only the first finds pressed false,
                        // so the handler is called once until the release.
                        fired.emplace_back(grab.handler, HotkeyState::pressed);
                    }
                }
            }
        }
        // outside the lock: a handler may register again
        for (auto& [handler, state] : fired)
            (*handler)(state);
        for (auto& fd : fds)
            fd.revents = 0;
        poll(fds.data(), fds.size(), -1);
        char drain[64];
        // Drained before the next round takes the lock: a byte written later keeps the pipe
        // readable, so the next poll() returns at once and no wake-up is lost.
        while (read(wake_read_, drain, sizeof drain) > 0) {
        }
    }
}

} // namespace pelvaro::app
