// The real Pelvaro in a virtual display: the main window, its page, its remembered geometry, the
// single-instance guard and the quit path.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "core/base/json.hpp"
#include "tests/gui/gui_session.hpp"

// After gtest: X11 defines None.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace pelvaro::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;
// The main window's title; its page never replaces it.
const std::string kMainTitle = "Pelvaro";
// A sanitizer build of WebKit's first start is slow.
constexpr auto kStartTimeout = 90s;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return done();
}

class PelvaroGui : public testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay(kScreenWidth, kScreenHeight); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        char pattern[] = "/tmp/pelvaro-gui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* dir : {"data", "sim", "home", "config", "share", "cache", "runtime"})
            fs::create_directories(root_ / dir);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }

    void TearDown() override {
        for (Process& p : started_) {
            if (p.running()) {
                kill(p.pid, SIGKILL);
                p.wait(5s);
            }
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Everything the program might touch lies in the test's folder.
    Environment environment() const { return program_environment(display_->name(), root_); }

    Process& start(const Environment& env, std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), PELVARO_PATH);
        const fs::path log = root_ / ("stderr-" + std::to_string(started_.size()) + ".txt");
        started_.push_back(start_program(arguments, env, log));
        return started_.back();
    }

    TopLevel main_window(Process& p) {
        auto window = wait_for_window(display_->x(), p.pid, kMainTitle, kStartTimeout);
        EXPECT_TRUE(window.has_value()) << "no main window; stderr:\n" << p.stderr_text();
        return window.value_or(TopLevel{});
    }

    static void expect_quits_normally(Process& p) {
        ASSERT_EQ(kill(p.pid, SIGTERM), 0);
        auto code = p.wait(20s);
        ASSERT_TRUE(code.has_value()) << "still running after SIGTERM";
        EXPECT_EQ(*code, 0) << p.stderr_text();
    }

    fs::path state_file() const { return root_ / "config" / "de.vokt.profile" / ".window-state.json"; }

    static VirtualDisplay* display_;
    fs::path root_;
    std::deque<Process> started_; // references to its elements stay valid
};

VirtualDisplay* PelvaroGui::display_ = nullptr;

bool near(const Pixel& p, int r, int g, int b, int tolerance = 6) {
    return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance && std::abs(p.blue - b) <= tolerance;
}

TEST_F(PelvaroGui, MainWindowShowsTheStartPageAndQuitsOnTerm) {
    Process& p = start(environment());
    TopLevel window = main_window(p);
    ASSERT_NE(window.id, 0u);
    // Configured size, centred on the screen, no frame around it.
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 820);
    EXPECT_EQ(window.x, (kScreenWidth - 1280) / 2);
    EXPECT_EQ(window.y, (kScreenHeight - 820) / 2);

    // The style sheet paints the body: the default theme's background, lit by a glow of the
    // primary colour in the top right corner. The GTK background alone would be flat. The body
    // shows in the page area, right of the 232 px sidebar and below the 40 px title bar.
    // Once the page's script has run, the sidebar marks the dashboard's entry (10 px in, below the
    // title bar) in the theme's button colour.
    std::unique_ptr<Screenshot> shot;
    EXPECT_TRUE(wait_until(
        [&] {
            shot = std::make_unique<Screenshot>(display_->x(), window.id);
            return near(shot->at(shot->width() - 2, 42), 0x2c, 0x1c, 0x52, 10) &&
                   near(shot->at(16, 72), 0x7c, 0x4d, 0xee, 24);
        },
        kStartTimeout));
    ASSERT_TRUE(shot->write_png(fs::path(PELVARO_SCREENSHOT_DIR) / "main.png"));
    const Pixel corner = shot->at(240, shot->height() - 2);
    EXPECT_TRUE(near(corner, 0x1a, 0x10, 0x33)) << corner.red << "," << corner.green << "," << corner.blue;
    const Pixel glow = shot->at(shot->width() - 2, 42);
    EXPECT_TRUE(near(glow, 0x2c, 0x1c, 0x52, 10)) << glow.red << "," << glow.green << "," << glow.blue;

    expect_quits_normally(p);
    // The window's place is remembered for the next start.
    std::ifstream in(state_file());
    std::string state((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(state.find("\"main\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"width\": 1280"), std::string::npos) << state;
    EXPECT_NE(state.find("\"x\": 160"), std::string::npos) << state;
}

TEST_F(PelvaroGui, TheOverlayHotkeyBuildsAndRemovesTheOverlayWindow) {
    Process& p = start(environment());
    TopLevel main = main_window(p);
    ASSERT_NE(main.id, 0u);
    Display* x = display_->x();
    // The default combination, Ctrl+Alt+H, as physical key codes (evdev + 8).
    constexpr unsigned kControlL = 37, kAltL = 64, kH = 43;
    auto press = [&] {
        for (unsigned code : {kControlL, kAltL, kH})
            XTestFakeKeyEvent(x, code, True, CurrentTime);
        for (unsigned code : {kH, kAltL, kControlL})
            XTestFakeKeyEvent(x, code, False, CurrentTime);
        XSync(x, False);
    };
    auto others = [&] {
        std::vector<TopLevel> found;
        for (const TopLevel& w : windows_of(x, p.pid))
            if (w.id != main.id)
                found.push_back(w);
        return found;
    };
    // The tray icon may have windows of its own; the overlay is the one the key adds.
    const std::vector<TopLevel> before = others();
    auto added = [&] {
        std::vector<TopLevel> found;
        for (const TopLevel& w : others())
            if (std::ranges::none_of(before, [&](const TopLevel& b) { return b.id == w.id; }))
                found.push_back(w);
        return found;
    };

    Window focused_before = 0;
    int revert = 0;
    XGetInputFocus(x, &focused_before, &revert);

    press();
    ASSERT_TRUE(wait_until([&] { return added().size() == 1; })) << p.stderr_text();
    // It shows once its page has reported its size (the flags it then carries are checked in the
    // window tests): in the top left corner, 16 px in, the default place.
    TopLevel overlay;
    ASSERT_TRUE(wait_until(
        [&] {
            auto now = added();
            if (now.size() == 1)
                overlay = now[0];
            return overlay.viewable;
        },
        kStartTimeout))
        << p.stderr_text();
    EXPECT_EQ(overlay.title, "Pelvaro Overlay");
    EXPECT_EQ(overlay.x, 16);
    EXPECT_EQ(overlay.y, 16);
    // As large as the panel its page measured: the panel's background reaches the right and the
    // bottom edge, and only its rounded corner is see-through.
    std::unique_ptr<Screenshot> shot;
    auto covered = [&](int px, int py) {
        const Pixel pixel = shot->at(px, py);
        return pixel.red + pixel.green + pixel.blue > 0;
    };
    const bool reaches_the_edges = wait_until([&] {
        shot = std::make_unique<Screenshot>(x, overlay.id);
        return covered(shot->width() - 2, shot->height() / 2) && covered(shot->width() / 2, shot->height() - 2);
    });
    ASSERT_TRUE(reaches_the_edges) << overlay.width << "x" << overlay.height;
    EXPECT_FALSE(covered(0, 0));
    ASSERT_TRUE(shot->write_png(fs::path(PELVARO_SCREENSHOT_DIR) / "overlay-window.png"));
    // Neither before nor after it shows does it take the keyboard.
    Window focus = 0;
    XGetInputFocus(x, &focus, &revert);
    EXPECT_EQ(focus, focused_before);
    EXPECT_NE(focus, overlay.id);

    press();
    EXPECT_TRUE(wait_until([&] { return added().empty(); })) << p.stderr_text();
    EXPECT_TRUE(p.running());
    expect_quits_normally(p);
}

TEST_F(PelvaroGui, ClosedToTheTrayTheProgramRunsOn) {
    Process& p = start(environment());
    TopLevel window = main_window(p);
    ASSERT_NE(window.id, 0u);
    // Closing the window hides it to the tray (the default).
    request_close(display_->x(), window.id);
    ASSERT_TRUE(wait_until([&] {
        return std::ranges::none_of(windows_of(display_->x(), p.pid),
                                    [&](const TopLevel& w) { return w.id == window.id && w.viewable; });
    })) << p.stderr_text();
    // The web engine lets go of its script engine about 10 s after the hidden page was last
    // spoken to; the program has to live through that.
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (p.running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(p.running()) << p.stderr_text();
    expect_quits_normally(p);
}

TEST_F(PelvaroGui, ThePageCallsTheProgramThroughTheRealWindow) {
    // The benchmark mode times calls of get_settings from the page against the bare route and
    // ends the program; a few calls show the whole route answers: page, shell, dispatcher, App,
    // alone, eight at once and a pause apart.
    if (!PELVARO_BENCH_ROUTES)
        GTEST_SKIP() << "a build without the benchmark's routes";
    Environment env = environment();
    env["PELVARO_BENCH_IPC"] = "5";
    env["PELVARO_BENCH_SPACED"] = "2";
    env["PELVARO_BENCH_GAP_MS"] = "10";
    Process& p = start(env);
    auto code = p.wait(kStartTimeout);
    ASSERT_TRUE(code.has_value()) << "still running; output:\n" << p.stderr_text();
    EXPECT_EQ(*code, 0) << p.stderr_text();
    const std::string out = p.stderr_text(); // standard output goes there too
    for (const char* line : {"loop of awaits, calls: 10 each\n", "single calls 10 ms apart, median of 2 each\n",
                             "main-thread CPU per call, 8 concurrent callers, calls: 80 each\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find("ratio get_settings/echo: "), std::string::npos) << out;
    // The last line of the figures, for the window benchmark to read.
    const auto json = out.find("json: ");
    ASSERT_NE(json, std::string::npos) << out;
    auto figures = base::json::parse(out.substr(json + 6, out.find('\n', json) - json - 6));
    ASSERT_TRUE(figures && figures->is_object()) << out;
    for (const char* key : {"loop_command_ms", "loop_echo_ms", "spaced_command_ms", "spaced_echo_ms",
                            "concurrent_command_main_us", "concurrent_echo_main_us"}) {
        ASSERT_TRUE(figures->contains(key) && (*figures)[key].is_number()) << key << ": " << out;
        EXPECT_GT((*figures)[key].get<double>(), 0.0) << key;
    }
}

TEST_F(PelvaroGui, MainWindowComesBackWhereItWasButNeverBelowItsMinimum) {
    struct Case {
        int x, y, width, height;
        int expected_width, expected_height;
    };
    for (const Case& c : {Case{100, 50, 1000, 700, 1000, 700}, Case{40, 30, 500, 300, 900, 600}}) {
        fs::create_directories(state_file().parent_path());
        std::ofstream(state_file()) << "{\"main\": {\"x\": " << c.x << ", \"y\": " << c.y << ", \"width\": " << c.width
                                    << ", \"height\": " << c.height
                                    << ", \"maximized\": false, \"fullscreen\": false}}";
        Process& p = start(environment());
        TopLevel window = main_window(p);
        EXPECT_EQ(window.x, c.x);
        EXPECT_EQ(window.y, c.y);
        EXPECT_EQ(window.width, c.expected_width);
        EXPECT_EQ(window.height, c.expected_height);
        expect_quits_normally(p);
    }
}

TEST_F(PelvaroGui, SecondStartHandsOverToTheRunningInstanceAndEnds) {
    // The guard is off with a data folder of its own, so both starts use APPDATA.
    Environment env = environment();
    env["VOKT_DATA_DIR"] = std::nullopt;
    env["APPDATA"] = (root_ / "appdata").string();
    Process& first = start(env);
    TopLevel window = main_window(first);
    ASSERT_NE(window.id, 0u);

    // Taken off the screen behind the program's back: the hand-over must bring it back.
    XUnmapWindow(display_->x(), window.id);
    XSync(display_->x(), False);
    ASSERT_TRUE(wait_for_window(display_->x(), first.pid, kMainTitle, 100ms) == std::nullopt);

    Process& second = start(env, {"--autostart"});
    auto code = second.wait(30s);
    ASSERT_TRUE(code.has_value()) << "the second start did not end";
    EXPECT_EQ(*code, 0) << second.stderr_text();
    EXPECT_TRUE(windows_of(display_->x(), second.pid).empty());

    EXPECT_TRUE(first.running());
    EXPECT_TRUE(wait_for_window(display_->x(), first.pid, kMainTitle, 20s).has_value());
    EXPECT_TRUE(fs::exists(root_ / "appdata" / "Pelvaro" / "pelvaro.db"));
    expect_quits_normally(first);
}

TEST_F(PelvaroGui, StartErrorBoxShowsWhyAndEndsWithOne) {
    // A data folder that is a file: the database cannot be opened.
    Environment env = environment();
    const fs::path blocker = root_ / "not-a-folder";
    std::ofstream(blocker) << "x";
    env["VOKT_DATA_DIR"] = blocker.string();
    Process& p = start(env);
    auto box = wait_for_window(display_->x(), p.pid, "Pelvaro", kStartTimeout);
    ASSERT_TRUE(box.has_value()) << p.stderr_text();
    std::this_thread::sleep_for(500ms); // let it paint
    ASSERT_TRUE(Screenshot(display_->x(), box->id).write_png(fs::path(PELVARO_SCREENSHOT_DIR) / "start-error.png"));
    // The page's window exists but never shows.
    for (const TopLevel& w : windows_of(display_->x(), p.pid))
        EXPECT_TRUE(w.id == box->id || !w.viewable) << w.title;

    request_close(display_->x(), box->id);
    auto code = p.wait(20s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
}

// A simulated machine that cannot be opened shows the box too, and a signal ends the program while
// the box waits for the user.
TEST_F(PelvaroGui, StartErrorBoxEndsWithOneWhenTerminatedOrInterrupted) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& sim)> make;
        int signal;
    };
    const Case cases[] = {
        {"the machine's folder is a file", [](const fs::path& sim) { std::ofstream(sim) << "x"; }, SIGTERM},
        {"its database is random bytes",
         [](const fs::path& sim) {
             fs::create_directories(sim);
             std::ofstream out(sim / "sim.db", std::ios::binary);
             for (int i = 0; i < 4096; ++i)
                 out.put(static_cast<char>((i * 131 + 7) % 251));
         },
         SIGINT},
    };
    for (const auto& c : cases) {
        const fs::path sim = root_ / ("sim-" + std::to_string(started_.size()));
        c.make(sim);
        Environment env = environment();
        env["VOKT_SIM_DIR"] = sim.string();
        Process& p = start(env);
        auto box = wait_for_window(display_->x(), p.pid, "Pelvaro", kStartTimeout);
        ASSERT_TRUE(box.has_value()) << c.what << "; stderr:\n" << p.stderr_text();
        if (c.signal == SIGTERM) {
            std::this_thread::sleep_for(500ms); // let it paint
            ASSERT_TRUE(Screenshot(display_->x(), box->id)
                            .write_png(fs::path(PELVARO_SCREENSHOT_DIR) / "start-error-machine.png"));
        }

        ASSERT_EQ(kill(p.pid, c.signal), 0) << c.what;
        auto code = p.wait(30s);
        ASSERT_TRUE(code.has_value()) << c.what << ": the box stayed after " << strsignal(c.signal);
        EXPECT_EQ(*code, 1) << c.what << "; stderr:\n" << p.stderr_text();
        EXPECT_EQ(p.stderr_text().find("terminate called"), std::string::npos) << c.what;
    }
}

TEST_F(PelvaroGui, WithoutADisplayTheStartErrorGoesToStandardError) {
    Environment env = environment();
    env["DISPLAY"] = std::nullopt;
    Process& p = start(env);
    auto code = p.wait(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(p.stderr_text().find("Pelvaro konnte nicht starten.\n\nEs ist keine grafische Anzeige erreichbar."),
              std::string::npos)
        << p.stderr_text();
}

} // namespace
} // namespace pelvaro::gui
