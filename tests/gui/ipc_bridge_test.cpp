// The IPC bridge in a real WebKitGTK window of this process, on a virtual display: the real web
// context and main window with the embedded start page, calls from the page answered through the
// main loop, events into the page, and a page of another origin refused.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/ipc/dispatcher.hpp"
#include "app/shell/gtk/event_script.hpp"
#include "app/shell/gtk/gtk_shell.hpp"
#include "app/shell/gtk/ipc_scheme.hpp"
#include "app/windows/overlay_window.hpp"
#include "app/windows/prompt_window.hpp"
#include "core/engine/profile.hpp"
#include "core/engine/profile_store.hpp"
#include "core/store/settings.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/gui/gui_session.hpp"
#include "tests/gui/page_script.hpp"

// After gtest: X11 defines None.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace pelvaro::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;

// A sanitizer build of WebKit's first start is slow.
constexpr auto kLoadTimeout = 90s;

// Runs the main loop until the condition holds or the time is up.
// A fetch from the page, reported as "status body" or "failed: reason".
std::string fetch_script(std::string_view command, std::string_view body) {
    return fmt::format(R"JS(
try {{
  const r = await fetch("ipc://localhost/{}", {{ method: "POST", body: {} }});
  return r.status + " " + (await r.text());
}} catch (e) {{
  return "failed: " + e.name;
}})JS",
                       command, app::js_string_literal(body));
}

// Stands in for a window manager on the bare virtual display: it sees the requests windows send
// to the root and carries out minimising (unmapping) and the maximise state as a real one would.
class StandInWindowManager {
public:
    explicit StandInWindowManager(Display* x) : x_(x) {
        XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
        XSync(x_, False);
    }
    ~StandInWindowManager() {
        XSelectInput(x_, DefaultRootWindow(x_), NoEventMask);
        XSync(x_, False);
    }

    void handle_pending() {
        while (XPending(x_)) {
            XEvent event;
            XNextEvent(x_, &event);
            if (event.type != ClientMessage)
                continue;
            const XClientMessageEvent& m = event.xclient;
            if (m.message_type == atom("WM_CHANGE_STATE") && m.data.l[0] == IconicState) {
                iconified.push_back(m.window);
                XUnmapWindow(x_, m.window);
            } else if (m.message_type == atom("_NET_WM_STATE")) {
                std::vector<Atom>& states = states_[m.window];
                for (long state : {m.data.l[1], m.data.l[2]}) {
                    if (!state)
                        continue;
                    auto it = std::ranges::find(states, static_cast<Atom>(state));
                    const bool add = m.data.l[0] == 1 || (m.data.l[0] == 2 && it == states.end());
                    if (add && it == states.end())
                        states.push_back(static_cast<Atom>(state));
                    else if (!add && it != states.end())
                        states.erase(it);
                }
                XChangeProperty(x_, m.window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
            }
            XFlush(x_);
        }
    }

    std::vector<Window> iconified;

private:
    Atom atom(const char* name) { return XInternAtom(x_, name, False); }
    Display* x_;
    std::map<Window, std::vector<Atom>> states_;
};

std::vector<std::string> atom_list(Display* x, Window window, const char* property) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, XInternAtom(x, property, False), 0, 64, False, XA_ATOM, &type, &format, &count,
                           &rest, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(x, reinterpret_cast<Atom*>(data)[i]);
            names.emplace_back(name);
            XFree(name);
        }
        XFree(data);
    }
    return names;
}

// The top-level window that holds this one (the focus may sit on a child).
Window toplevel_of(Display* x, Window window) {
    const Window root = DefaultRootWindow(x);
    while (window && window != root) {
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x, window, &root_return, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
    return window;
}

Window xid_of(WebKitWebView* view) {
    return gdk_x11_window_get_xid(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view))));
}

// What the main window reads at its start, answered without a program behind it, in the shapes
// the program sends.
std::optional<Value> start_answer(std::string_view command) {
    static const std::map<std::string, Value, std::less<>> answers = [] {
        auto profile = [](std::string id, std::string_view name, std::string_view icon) {
            auto p = engine::new_default_profile(name, "", icon, "#8B5CF6", "custom");
            p.id = std::move(id);
            return engine::write_json(p);
        };
        std::map<std::string, Value, std::less<>> out;
        out["app_info"] = base::json::parse(R"({"dataDir":"/d","icons":[],"kinds":[],"outcome":null,)"
                                            R"("presentmon":false,"updateKey":false,"version":"0.12.0"})")
                              .value();
        out["get_settings"] = store::write_json(store::default_settings());
        out["list_themes"] = Value::array();
        out["list_profiles"] = Value::array({profile("a", "Eins", "bolt"), profile("b", "Zwei", "moon")});
        out["active_report"] = base::json::parse(R"({"session":{"id":"s","profileId":"b","profileName":"Zwei",)"
                                                 R"("startedAt":"","endedAt":null,"trigger":"Von Hand",)"
                                                 R"("status":"active"},"items":[]})")
                                   .value();
        out["get_update_info"] = base::json::parse(R"({"current":"0.12.0","available":null,"snoozed":false})").value();
        out["snapshot"] = nullptr;
        out["list_tools"] = Value::array();
        out["app_ready"] = nullptr;
        return out;
    }();
    auto it = answers.find(command);
    if (it == answers.end())
        return std::nullopt;
    return it->second;
}

class IpcBridge : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new VirtualDisplay(1600, 1000);
        char pattern[] = "/tmp/pelvaro-ipc-gui-XXXXXX";
        root_ = mkdtemp(pattern);
        ASSERT_TRUE(start_gtk_in_process(display_->name(), root_));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(root_, ec);
        // The display stays: GTK holds its connection until the process ends.
    }

    // The page's own calls run on command threads that hold the handle: they end before it goes.
    void TearDown() override { EXPECT_TRUE(app::wait_for_command_tasks(std::chrono::seconds(10))); }

    void SetUp() override {
        context_ = std::make_unique<app::AppContext>(app::generate_app_context().value());
        ipc_ = std::make_unique<app::IpcScheme>(false);
        windows_ = std::make_unique<app::GtkWindows>(app::GtkWindows::Options{
            .web = app::new_web_context(*context_, *ipc_),
            .background = context_->window("main")->background.value(),
        });
        handle_ = std::make_unique<app::AppHandle>(app::Ports{*windows_, shell_.tray, shell_.notify, shell_.hotkeys,
                                                              shell_.dialogs, shell_.login_autostart, shell_.launcher,
                                                              shell_.self, shell_.loop});
        bodies_.set("tool_open_page", [this](app::CommandInputs& in) -> base::Result<Value> {
            ++ran_;
            {
                // With a burst asked for, every call waits for the others, so that their answers
                // come back all at once.
                std::unique_lock lock(mutex_);
                ++arrived_;
                burst_reached_.notify_all();
                burst_reached_.wait(lock, [&] { return arrived_ >= burst_; });
            }
            return Value("Seite " + in.arg<std::string>("id"));
        });
        bodies_.set("open_licenses", [this](app::CommandInputs&) -> base::Result<Value> {
            // Holds its worker until the test lets it go.
            std::unique_lock lock(mutex_);
            held_ = true;
            release_.wait(lock, [&] { return released_; });
            return Value(nullptr);
        });
        bodies_.set("list_monitors", [this](app::CommandInputs&) -> base::Result<Value> {
            ++ran_;
            return base::fail(base::message_error("Kein Monitor gefunden."));
        });
        ipc_->attach([this](WebKitWebView* view) { return windows_->label_of(view); }, *handle_,
                     [this](app::IpcCall call, app::AppHandle& handle) {
                         {
                             std::lock_guard lock(mutex_);
                             // The start page makes calls of its own; only the test's are kept.
                             if (call.command.starts_with("tool_") || call.command.starts_with("Tool_") ||
                                 call.command == "list_monitors")
                                 callers_.push_back(call.window + " " + call.command);
                         }
                         // This window has no program state; the main window's start is answered
                         // here, as the program would with the profile "Zwei" active.
                         if (auto answer = start_answer(call.command)) {
                             app::CallAnswer(std::move(call.responder)).resolve(*answer);
                             return;
                         }
                         app::handle_ipc_call(std::move(call), handle, bodies_);
                     });

        app::WindowOptions main = *context_->window("main");
        main.visible = true;
        ASSERT_TRUE(windows_->create(main).has_value());
        view_ = windows_->view_of("main");
        ASSERT_NE(view_, nullptr);
        ASSERT_TRUE(pump_until([&] { return loaded(view_); }, kLoadTimeout));
    }

    static VirtualDisplay* display_;
    static fs::path root_;
    test::FakeShell shell_;
    std::unique_ptr<app::AppContext> context_;
    std::unique_ptr<app::IpcScheme> ipc_;
    std::unique_ptr<app::GtkWindows> windows_;
    std::unique_ptr<app::AppHandle> handle_;
    app::CommandBodies bodies_;
    WebKitWebView* view_ = nullptr;
    std::atomic<int> ran_{0};
    std::mutex mutex_;
    std::vector<std::string> callers_;
    std::condition_variable release_;
    std::condition_variable burst_reached_;
    int burst_ = 0;
    int arrived_ = 0;
    bool held_ = false;
    bool released_ = false;
};

VirtualDisplay* IpcBridge::display_ = nullptr;
fs::path IpcBridge::root_;

TEST_F(IpcBridge, AnswersReachThePageWithTheirStatus) {
    struct Case {
        std::string command, body, expected;
        bool prefix = false; // the answer starts with the expected text
    };
    const Case cases[] = {
        {"tool_open_page", R"({"id":"hwinfo"})", R"(200 "Seite hwinfo")"},
        {"list_monitors", "{}", R"(400 "Kein Monitor gefunden.")"},
        {"tool_open_page", "{}",
         R"(400 "invalid args `id` for command `tool_open_page`: command tool_open_page missing required key id")"},
        {"Tool_open_page", "{}", R"(400 "Command Tool_open_page not found")"},
        // Broken JSON never reaches the dispatcher.
        {"tool_offer", "{", R"(400 "Die Argumente von tool_offer sind kein gültiges JSON)", true},
        // The shell's own commands, checked against the capability.
        {"plugin%3Aevent%7Clisten", R"({"event":"snapshot"})", "200 ", true},
        {"plugin:window|set_size", "{}",
         R"(400 "Das Fenster „main“ darf den Befehl „plugin:window|set_size“ nicht aufrufen.")"},
    };
    for (const Case& c : cases) {
        const std::string got = run_in_page(view_, fetch_script(c.command, c.body));
        if (c.prefix)
            EXPECT_TRUE(got.starts_with(c.expected)) << c.command << ": " << got;
        else
            EXPECT_EQ(got, c.expected) << c.command;
    }
    EXPECT_EQ(ran_.load(), 2);
    std::lock_guard lock(mutex_);
    // The program's calls carried the label of the view they came from; the shell's own never
    // reached the program's handler.
    EXPECT_EQ(callers_, (std::vector<std::string>{"main tool_open_page", "main list_monitors", "main tool_open_page",
                                                  "main Tool_open_page"}));
}

TEST_F(IpcBridge, CallsAtTheSameTimeAreEachAnsweredOnce) {
    const std::string got = run_in_page(view_, R"JS(
const calls = [];
for (let i = 0; i < 40; ++i)
  calls.push(fetch("ipc://localhost/tool_open_page", { method: "POST", body: JSON.stringify({ id: "t" + i }) })
    .then((r) => r.json()));
const answers = await Promise.all(calls);
return answers.every((a, i) => a === "Seite t" + i) ? "ok" : JSON.stringify(answers);
)JS");
    EXPECT_EQ(got, "ok");
    EXPECT_EQ(ran_.load(), 40);
}

// Calls from two windows at once, whose answers all come from the command threads in one burst:
// each fetch gets its own answer, once.
TEST_F(IpcBridge, ABurstOfAnswersFromTwoWindowsReachesEachCallOnce) {
    constexpr int kEach = 30;
    app::WindowOptions second{
        .label = "second", .page = "index.html#prompt", .title = "Zweites", .width = 320, .height = 200};
    ASSERT_TRUE(windows_->create(second).has_value());
    WebKitWebView* other = windows_->view_of("second");
    ASSERT_TRUE(pump_until([&] { return loaded(other); }, kLoadTimeout));
    {
        std::lock_guard lock(mutex_);
        burst_ = 2 * kEach;
    }
    auto calls = [&](std::string_view label) {
        return fmt::format(R"JS(
const calls = [];
for (let i = 0; i < {0}; ++i)
  calls.push(fetch("ipc://localhost/tool_open_page", {{ method: "POST", body: JSON.stringify({{ id: "{1}" + i }}) }})
    .then((r) => r.json()));
const answers = await Promise.all(calls);
return answers.every((a, i) => a === "Seite {1}" + i) ? "ok" : JSON.stringify(answers);
)JS",
                           kEach, label);
    };
    // The second window's calls are under way while the main window's run.
    const std::string script = "window.__burst = (async () => {" + calls("second") + "})();";
    webkit_web_view_evaluate_javascript(other, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(run_in_page(view_, calls("main")), "ok");
    EXPECT_EQ(run_in_page(other, "return await window.__burst;"), "ok");
    EXPECT_EQ(ran_.load(), 2 * kEach);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(std::ranges::count(callers_, "main tool_open_page"), kEach);
    EXPECT_EQ(std::ranges::count(callers_, "second tool_open_page"), kEach);
}

TEST_F(IpcBridge, EventsReachThePagesFunctionIntactFromAnyThread) {
    ASSERT_TRUE(pump_until(
        [&] {
            return run_in_page(view_, "return document.querySelector('[data-testid=active-profile]')?.textContent;") ==
                   "ZweiAktiv";
        },
        kScriptTimeout));
    // Each subscription of the page installs its receiver again, some of them only after the page
    // has painted; the test's receiver stays in place whatever the page assigns later.
    ASSERT_EQ(run_in_page(view_, R"JS(
window.__seen = [];
const spy = (name, payload) => window.__seen.push([name, JSON.parse(payload)]);
Object.defineProperty(window, "__PELVARO_EVENT__", { configurable: true, get: () => spy, set: () => {} });
return "ready";)JS"),
              "ready");
    // Text that would end a literal or a script if it were pasted in as it is.
    const std::string payload =
        R"({"name":"\"); window.__seen.push(['injected']); (\"","line":"a\u2028b\u2029c","tag":"</script>","n":[1,2.5,null]})";
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        EXPECT_TRUE(windows_->emit("main", "settings-changed", payload).has_value());
        EXPECT_TRUE(windows_->emit("main", "session-changed", "null").has_value());
        EXPECT_FALSE(windows_->emit("overlay", "overlay-data", "{}").has_value()); // no such window
        sent = true;
    });
    EXPECT_TRUE(pump_until([&] { return sent.load(); }, kScriptTimeout));
    sender.join();

    const std::string seen = run_in_page(view_, "return JSON.stringify(window.__seen);");
    auto got = base::json::parse(seen);
    ASSERT_TRUE(got.has_value()) << seen;
    auto expected = base::json::parse("[[\"settings-changed\"," + payload + "],[\"session-changed\",null]]");
    EXPECT_TRUE(base::json::json_equal(*got, *expected)) << seen;
}

TEST_F(IpcBridge, APageOfAnotherOriginIsRefused) {
    // A view of the same web context that is none of the program's windows, showing a foreign page.
    GtkWidget* window = gtk_offscreen_window_new();
    auto* foreign =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(view_), nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(foreign));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(foreign, "<p>fremd</p>", "http://fremd.example/");
    ASSERT_TRUE(pump_until([&] { return loaded(foreign); }, kLoadTimeout));

    EXPECT_EQ(run_in_page(foreign, fetch_script("tool_open_page", R"({"id":"x"})")), "failed: TypeError");
    EXPECT_EQ(ran_.load(), 0);
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(callers_.empty());
    gtk_widget_destroy(window);
}

TEST_F(IpcBridge, AnAnswerAfterItsWindowIsGoneIsDropped) {
    webkit_web_view_evaluate_javascript(view_,
                                        R"JS(fetch("ipc://localhost/open_licenses", { method: "POST", body: "{}" }))JS",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pump_until(
        [&] {
            std::lock_guard lock(mutex_);
            return held_;
        },
        kScriptTimeout));
    ASSERT_TRUE(windows_->close("main").has_value());
    EXPECT_TRUE(pump_until([&] { return !windows_->exists("main"); }, kScriptTimeout));
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    release_.notify_all();
    // The answer reaches the main loop after the view has gone; it must not take the process down.
    pump_until([] { return false; }, 500ms);
    EXPECT_FALSE(windows_->exists("main"));
}

TEST_F(IpcBridge, AnAnswerAfterItsPageWasReloadedIsDroppedAndTheNewPageIsAnswered) {
    webkit_web_view_evaluate_javascript(view_,
                                        R"JS(fetch("ipc://localhost/open_licenses", { method: "POST", body: "{}" }))JS",
                                        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pump_until(
        [&] {
            std::lock_guard lock(mutex_);
            return held_;
        },
        kScriptTimeout));
    int finished = 0;
    const gulong watch =
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 ++*static_cast<int*>(data);
                         }),
                         &finished);
    webkit_web_view_reload(view_);
    ASSERT_TRUE(pump_until([&] { return finished > 0; }, kLoadTimeout));
    g_signal_handler_disconnect(view_, watch);
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    release_.notify_all();
    // The old page's answer comes while the new page calls; the new page gets its own.
    EXPECT_EQ(run_in_page(view_, fetch_script("tool_open_page", R"({"id":"neu"})")), R"(200 "Seite neu")");
    // Its answer was queued before the next call's, so the loop has handled it by then.
    EXPECT_TRUE(app::wait_for_command_tasks(std::chrono::seconds(10)));
    EXPECT_EQ(run_in_page(view_, fetch_script("tool_open_page", R"({"id":"danach"})")), R"(200 "Seite danach")");
}

TEST_F(IpcBridge, TheMainWindowShowsACommandsAnswerAndOpensWhatAnEventAsks) {
    auto text = [&](std::string_view selector) {
        return run_in_page(view_, fmt::format("return document.querySelector('{}')?.textContent ?? '';", selector));
    };
    // The sidebar names the profile that active_report came back with.
    EXPECT_TRUE(pump_until([&] { return text("[data-testid=active-profile]") == "ZweiAktiv"; }, kScriptTimeout))
        << text("[data-testid=active-profile]");

    // The event arrives through the page's own transport. The shell subscribes in an effect that
    // may run after the sidebar has painted, so the event is sent again until it is seen.
    auto sent = std::chrono::steady_clock::time_point{};
    EXPECT_TRUE(pump_until(
        [&] {
            if (std::chrono::steady_clock::now() - sent > 500ms) {
                EXPECT_TRUE(windows_->emit("main", "confirm-quit", "null").has_value());
                sent = std::chrono::steady_clock::now();
            }
            return text("dialog h2") == "Pelvaro beenden?";
        },
        kScriptTimeout))
        << text("dialog h2");

    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    gdk_display_sync(gdk_display_get_default());
    std::this_thread::sleep_for(300ms); // let it paint
    pump_until([] { return false; }, 200ms);
    Screenshot shot(display_->x(), gdk_x11_window_get_xid(gtk_widget_get_window(toplevel)));
    EXPECT_TRUE(shot.write_png(fs::path(PELVARO_SCREENSHOT_DIR) / "main-ipc.png"));
}

TEST_F(IpcBridge, TitleBarCommandsDriveTheRealWindow) {
    StandInWindowManager wm(display_->x());
    std::vector<std::string> events;
    ASSERT_TRUE(windows_
                    ->set_event_handler([&](std::string_view label, const app::WindowEvent& event) {
                        if (event.kind == app::WindowEvent::Kind::resized)
                            events.push_back(std::string(label) + " resized");
                        return app::WindowEventAnswer::proceed;
                    })
                    .has_value());
    auto settle = [&](const std::function<bool()>& done) {
        return pump_until(
            [&] {
                wm.handle_pending();
                return done();
            },
            kScriptTimeout);
    };
    auto maximized = [&] { return windows_->is_maximized("main").value_or(false); };

    EXPECT_EQ(run_in_page(view_, fetch_script("plugin:window|is_maximized", "{}")), "200 false");
    EXPECT_EQ(run_in_page(view_, fetch_script("plugin:window|toggle_maximize", "{}")), "200 null");
    ASSERT_TRUE(settle(maximized));
    EXPECT_EQ(run_in_page(view_, fetch_script("plugin:window|is_maximized", "{}")), "200 true");
    // The second toggle takes it back.
    EXPECT_EQ(run_in_page(view_, fetch_script("plugin:window|toggle_maximize", "{}")), "200 null");
    EXPECT_TRUE(settle([&] { return !maximized(); }));

    events.clear();
    EXPECT_EQ(run_in_page(view_, fetch_script("plugin:window|minimize", "{}")), "200 null");
    EXPECT_TRUE(settle([&] { return windows_->is_minimized("main").value_or(false); }));
    EXPECT_EQ(wm.iconified, std::vector<Window>{xid_of(view_)});
    // The policy learns of it as a resize and asks is_minimized then.
    EXPECT_NE(std::ranges::find(events, "main resized"), events.end());
}

TEST_F(IpcBridge, ACloseRequestGoesThroughTheHandler) {
    app::WindowEventAnswer answer = app::WindowEventAnswer::prevent_close;
    int asked = 0;
    ASSERT_TRUE(windows_
                    ->set_event_handler([&](std::string_view label, const app::WindowEvent& event) {
                        if (event.kind == app::WindowEvent::Kind::close_requested && label == "main")
                            ++asked;
                        return answer;
                    })
                    .has_value());
    // From the window manager's close button, then from the page's own title bar.
    request_close(display_->x(), xid_of(view_));
    XFlush(display_->x());
    ASSERT_TRUE(pump_until([&] { return asked == 1; }, kScriptTimeout));
    EXPECT_TRUE(windows_->exists("main"));
    EXPECT_EQ(run_in_page(view_, fetch_script("plugin:window|close", "{}")), "200 null");
    EXPECT_TRUE(pump_until([&] { return asked == 2; }, kScriptTimeout));
    pump_until([] { return false; }, 200ms);
    EXPECT_TRUE(windows_->exists("main"));

    answer = app::WindowEventAnswer::proceed;
    ASSERT_TRUE(windows_->request_close("main").has_value());
    EXPECT_TRUE(pump_until([&] { return !windows_->exists("main"); }, kScriptTimeout));
    EXPECT_EQ(asked, 3);
}

TEST_F(IpcBridge, TheOverlayIsClickThroughOnTopAndNeverTakesTheFocus) {
    Display* x = display_->x();
    const auto monitors = windows_->monitors();
    ASSERT_TRUE(monitors.has_value());
    ASSERT_EQ(monitors->size(), 1u);
    EXPECT_EQ((*monitors)[0].width, 1600u);
    EXPECT_EQ((*monitors)[0].height, 1000u);
    EXPECT_EQ((*monitors)[0].scale, 1.0);

    ASSERT_TRUE(windows_->focus("main").has_value());
    ASSERT_TRUE(windows_->create(app::overlay_window_options()).has_value());
    WebKitWebView* overlay = windows_->view_of("overlay");
    ASSERT_NE(overlay, nullptr);
    const Window id = xid_of(overlay);
    // What the overlay's placement does once the page has its size.
    ASSERT_TRUE(windows_->set_size("overlay", 300, 120).has_value());
    ASSERT_TRUE(windows_->move_to("overlay", 40, 50).has_value());
    ASSERT_TRUE(windows_->show("overlay").has_value());
    XWindowAttributes attributes{};
    ASSERT_TRUE(pump_until(
        [&] {
            XGetWindowAttributes(x, id, &attributes);
            return attributes.map_state == IsViewable && attributes.width == 300 && attributes.height == 120;
        },
        kScriptTimeout))
        << attributes.width << "x" << attributes.height;
    EXPECT_EQ(attributes.x, 40);
    EXPECT_EQ(attributes.y, 50);
    // Transparent where the screen can be: an RGBA visual.
    if (gdk_screen_get_rgba_visual(gdk_screen_get_default())) {
        EXPECT_EQ(attributes.depth, 32);
    }

    const auto states = atom_list(x, id, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::ranges::find(states, state), states.end()) << state;
    XWMHints* hints = XGetWMHints(x, id);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);

    // No input shape at all: every click falls to what lies below.
    int count = -1, ordering = 0;
    XRectangle* input = XShapeGetRectangles(x, id, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (input)
        XFree(input);
    ASSERT_TRUE(windows_->set_ignore_mouse("overlay", false).has_value());
    gdk_display_sync(gdk_display_get_default());
    input = XShapeGetRectangles(x, id, ShapeInput, &count, &ordering);
    EXPECT_GE(count, 1);
    if (input)
        XFree(input);

    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    EXPECT_EQ(toplevel_of(x, focus), xid_of(view_));

    pump_until([] { return false; }, 500ms); // let it paint
    Screenshot shot(x, DefaultRootWindow(x));
    EXPECT_TRUE(shot.write_png(fs::path(PELVARO_SCREENSHOT_DIR) / "overlay.png"));

    // Removed without any close handling: a handler that keeps every window open is not asked.
    ASSERT_TRUE(windows_
                    ->set_event_handler(
                        [](std::string_view, const app::WindowEvent&) { return app::WindowEventAnswer::prevent_close; })
                    .has_value());
    ASSERT_TRUE(windows_->destroy("overlay").has_value());
    EXPECT_FALSE(windows_->exists("overlay"));
    gdk_display_sync(gdk_display_get_default());
    EXPECT_TRUE(std::ranges::none_of(windows_of(x, getpid()), [&](const TopLevel& w) { return w.id == id; }));
    EXPECT_TRUE(windows_->exists("main"));
}

// The frame functions a window asks its window manager to leave out (_MOTIF_WM_HINTS), none
// when it asks for nothing of the kind.
std::optional<unsigned long> motif_functions(Display* x, Window window) {
    const Atom hints_atom = XInternAtom(x, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> functions;
    if (XGetWindowProperty(x, window, hints_atom, 0, 5, False, hints_atom, &type, &format, &count, &rest, &data) ==
            Success &&
        data) {
        const auto* fields = reinterpret_cast<const unsigned long*>(data);
        constexpr unsigned long kFunctionsFlag = 1;
        if (count >= 2 && (fields[0] & kFunctionsFlag))
            functions = fields[1];
        XFree(data);
    }
    return functions;
}

TEST_F(IpcBridge, AWindowsFrameAndStateSettingsReachTheWindowManager) {
    Display* x = display_->x();
    app::WindowOptions options{
        .label = "probe",
        .page = "index.html#prompt",
        .title = "Probe",
        .width = 320,
        .height = 200,
        .maximizable = false,
        .minimizable = false,
        .closable = false,
        .maximized = true,
        .fullscreen = true,
        .always_on_bottom = true,
        .visible_on_all_workspaces = true,
    };
    ASSERT_TRUE(windows_->create(options).has_value());
    const Window id = xid_of(windows_->view_of("probe"));
    XWindowAttributes attributes{};
    ASSERT_TRUE(pump_until(
        [&] {
            XGetWindowAttributes(x, id, &attributes);
            return attributes.map_state == IsViewable;
        },
        kScriptTimeout));

    const auto states = atom_list(x, id, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_MAXIMIZED_VERT",
                              "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN"})
        EXPECT_NE(std::ranges::find(states, state), states.end()) << state;
    // All functions but maximising, minimising and closing.
    constexpr unsigned long kAll = 1, kMinimize = 8, kMaximize = 16, kClose = 32;
    EXPECT_EQ(motif_functions(x, id), kAll | kMinimize | kMaximize | kClose);

    // The configured main window keeps every function and no such state.
    const Window main = xid_of(view_);
    EXPECT_EQ(motif_functions(x, main), std::nullopt);
    const auto main_states = atom_list(x, main, "_NET_WM_STATE");
    for (const char* state :
         {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_FULLSCREEN"})
        EXPECT_EQ(std::ranges::find(main_states, state), main_states.end()) << state;
}

TEST_F(IpcBridge, EveryWindowKeepsTheTitleAndSizeItIsBuiltWith) {
    Display* x = display_->x();
    ASSERT_TRUE(windows_->create(app::overlay_window_options()).has_value());
    ASSERT_TRUE(windows_->create(app::prompt_window_options()).has_value());
    // All three load the same document, whose title is the product's name; a page that renames
    // itself later renames no window either.
    ASSERT_TRUE(pump_until(
        [&] { return run_in_page(view_, "return String(document.documentElement.dataset.ready);") == "true"; },
        kLoadTimeout));
    ASSERT_EQ(run_in_page(view_, "document.title = 'Etwas anderes'; return document.title;"), "Etwas anderes");
    for (const char* label : {"overlay", "prompt"}) {
        ASSERT_TRUE(pump_until([&] { return loaded(windows_->view_of(label)); }, kLoadTimeout)) << label;
        ASSERT_TRUE(windows_->show(label).has_value());
    }
    pump_until([] { return false; }, 300ms);

    struct Case {
        const char* label;
        std::string title;
        int width, height;
    };
    for (const Case& c : {Case{"main", "Pelvaro", 1280, 820}, Case{"overlay", "Pelvaro Overlay", 200, 80},
                          Case{"prompt", "Pelvaro", 420, 232}}) {
        const Window id = xid_of(windows_->view_of(c.label));
        XWindowAttributes attributes{};
        EXPECT_TRUE(pump_until(
            [&] {
                XGetWindowAttributes(x, id, &attributes);
                return attributes.map_state == IsViewable && attributes.width == c.width &&
                       attributes.height == c.height;
            },
            kScriptTimeout))
            << c.label << ": " << attributes.width << "x" << attributes.height;
        const auto all = windows_of(x, getpid());
        auto it = std::ranges::find_if(all, [&](const TopLevel& w) { return w.id == id; });
        ASSERT_NE(it, all.end()) << c.label;
        EXPECT_EQ(it->title, c.title) << c.label;
    }
}

} // namespace
} // namespace pelvaro::gui
