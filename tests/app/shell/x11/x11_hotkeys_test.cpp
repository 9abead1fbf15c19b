#include "app/shell/x11/x11_hotkeys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/gui/gui_session.hpp"

// Last: Xlib's macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace pelvaro::app {
namespace {

using namespace std::chrono_literals;

// Evdev code + 8, as the X server numbers the keys.
constexpr unsigned kControlL = 37, kAltL = 64, kNumLock = 77, kKeyP = 33, kKeyH = 43, kKeyY = 29, kKeyZ = 52;

TEST(X11Combination, NamesPhysicalKeys) {
    struct Case {
        std::string_view text;
        std::optional<X11Combination> parsed;
    };
    for (const auto& c : {
             Case{"Ctrl+Alt+KeyP", X11Combination{ControlMask | Mod1Mask, kKeyP}},
             Case{"Ctrl+KeyY", X11Combination{ControlMask, kKeyY}}, // the same key on a German layout, which prints Z
             Case{"Ctrl+KeyZ", X11Combination{ControlMask, kKeyZ}},
             Case{"Super+Shift+Numpad0", X11Combination{Mod4Mask | ShiftMask, 90}},
             Case{"F13", X11Combination{0, 191}},
             Case{"Alt+ArrowRight", X11Combination{Mod1Mask, 114}},
             Case{"Ctrl+Alt+P", std::nullopt},
             Case{"Hyper+KeyA", std::nullopt},
             Case{"Ctrl+", std::nullopt},
             Case{"", std::nullopt},
         })
        EXPECT_EQ(parse_x11_combination(c.text), c.parsed) << c.text;
}

// Counts what the backend reports, for a test thread to wait on.
class Presses {
public:
    HotkeyHandler handler() {
        return [this](HotkeyState state) {
            std::lock_guard lock(mutex_);
            (state == HotkeyState::pressed ? pressed_ : released_)++;
            changed_.notify_all();
        };
    }
    // Until this many releases have arrived, or a deadline that only bounds a fault.
    std::pair<int, int> wait_released(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return released_ >= n; });
        return {pressed_, released_};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int pressed_ = 0;
    int released_ = 0;
};

class X11Hotkeys : public ::testing::Test {
protected:
    X11Hotkeys() : screen(640, 480) {
        auto opened = X11GlobalHotkeys::open(screen.name());
        if (!opened)
            throw std::runtime_error(base::format_core_error(opened.error()));
        hotkeys = std::move(*opened);
    }

    void key(unsigned code, bool down) {
        XTestFakeKeyEvent(screen.x(), code, down ? True : False, CurrentTime);
        XFlush(screen.x());
    }
    // Ctrl+Alt+key, the key held for `hold`.
    void press(unsigned code, std::chrono::milliseconds hold = 0ms) {
        key(kControlL, true);
        key(kAltL, true);
        key(code, true);
        XSync(screen.x(), False);
        std::this_thread::sleep_for(hold);
        key(code, false);
        key(kAltL, false);
        key(kControlL, false);
        XSync(screen.x(), False);
    }

    gui::VirtualDisplay screen;
    std::unique_ptr<X11GlobalHotkeys> hotkeys;
};

TEST_F(X11Hotkeys, AKeyHeldDownFiresOnce) {
    Presses presses;
    ASSERT_TRUE(hotkeys->register_hotkey("Ctrl+Alt+KeyP", presses.handler()));

    press(kKeyP, 1500ms); // long enough for the server to repeat it many times
    EXPECT_EQ(presses.wait_released(1), (std::pair{1, 1}));
    press(kKeyP);
    EXPECT_EQ(presses.wait_released(2), (std::pair{2, 2}));

    // with Num Lock on the combination still counts
    key(kNumLock, true);
    key(kNumLock, false);
    press(kKeyP);
    EXPECT_EQ(presses.wait_released(3), (std::pair{3, 3}));
    key(kNumLock, true);
    key(kNumLock, false);

    // after unregistering the key reaches nobody
    ASSERT_TRUE(hotkeys->unregister_all());
    press(kKeyP);
    EXPECT_EQ(presses.wait_released(4), (std::pair{3, 3}));
}

TEST_F(X11Hotkeys, ACombinationAnotherClientHoldsIsReportedTaken) {
    XGrabKey(screen.x(), kKeyH, ControlMask | Mod1Mask, DefaultRootWindow(screen.x()), False, GrabModeAsync,
             GrabModeAsync);
    XSync(screen.x(), False);

    Presses taken, free;
    auto refused = hotkeys->register_hotkey("Ctrl+Alt+KeyH", taken.handler());
    ASSERT_FALSE(refused);
    EXPECT_EQ(base::format_core_error(refused.error()),
              "Die Tastenkombination Ctrl+Alt+KeyH ist schon von einem anderen Programm belegt.");
    // the others are not affected
    ASSERT_TRUE(hotkeys->register_hotkey("Ctrl+Alt+KeyP", free.handler()));
    press(kKeyP);
    EXPECT_EQ(free.wait_released(1), (std::pair{1, 1}));

    // once the other client lets go it can be had
    XUngrabKey(screen.x(), kKeyH, ControlMask | Mod1Mask, DefaultRootWindow(screen.x()));
    XSync(screen.x(), False);
    ASSERT_TRUE(hotkeys->register_hotkey("Ctrl+Alt+KeyH", taken.handler()));
    press(kKeyH);
    EXPECT_EQ(taken.wait_released(1), (std::pair{1, 1}));
}

TEST_F(X11Hotkeys, AnUnknownCombinationIsRefused) {
    auto refused = hotkeys->register_hotkey("Ctrl+Alt+P", [](HotkeyState) {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(base::format_core_error(refused.error()), "Die Tastenkombination „Ctrl+Alt+P“ ist unbekannt.");
}

} // namespace
} // namespace pelvaro::app
