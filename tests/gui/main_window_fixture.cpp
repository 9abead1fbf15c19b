/*
 * Runs the app's main window inside the test process, so that tests can drive its page with
 * scripts and read the results as strings. start_suite makes one display and one temporary folder
 * for the suite; SetUp then builds context, IPC scheme, windows and handle anew for each test, in
 * the order they depend on each other. A command goes from fetch in the page through the scheme to
 * the dispatcher. Waits pump the main loop, since the test holds the thread it runs on.
 */
#include "tests/gui/main_window_fixture.hpp"

#include <stdlib.h>

#include <fmt/format.h>

#include "app/compose/command_bodies.hpp"
#include "app/compose/setup.hpp"
#include "app/ipc/dispatcher.hpp"
#include "app/shell/gtk/gtk_shell.hpp"

// After gtest: X11 defines None.
#include <gdk/gdkx.h>

namespace pelvaro::gui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kShots = PELVARO_SCREENSHOT_DIR;

// Everything the page reports of itself before the test looks: console errors, uncaught errors and
// rejections. Injected by the view, so the page's policy does not apply to it.
constexpr const char* kErrorRecorder = R"JS(
window.__errors = [];
const original = console.error.bind(console);
console.error = (...parts) => {
  window.__errors.push(parts.map((p) => (p instanceof Error ? p.stack || p.message : String(p))).join(" "));
  original(...parts);
};
window.addEventListener("error", (e) => window.__errors.push("uncaught: " + e.message));
window.addEventListener("unhandledrejection", (e) => window.__errors.push("unhandled: " + String(e.reason)));
)JS";

} // namespace

VirtualDisplay* MainWindowTest::display_ = nullptr;
// Static because gtest makes a new fixture object for each test. The folders outlast a test too:
// what one test stores, later tests of the suite find.
fs::path MainWindowTest::root_;

void settle(std::chrono::milliseconds time) {
    // The condition never holds, so the wait always ends by its timeout.
    pump_until([] { return false; }, time);
}

void MainWindowTest::start_suite(std::string_view name) {
    display_ = new VirtualDisplay(1600, 1000);
    // mkdtemp writes over the six X in place, so the pattern must be a mutable string; the name
    // "pages" gives "/tmp/pelvaro-pages-gui-" and six characters.
    std::string pattern = fmt::format("/tmp/pelvaro-{}-gui-XXXXXX", name);
    root_ = mkdtemp(pattern.data());
    for (const char* dir : {"data", "sim", "share", "cache", "config"})
        fs::create_directories(root_ / dir);
    // Set before GTK starts: GLib reads the XDG folders once and keeps the result, so a later
    // change would go unnoticed.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("VOKT_DATA_DIR", (root_ / "data").c_str(), 1);
    setenv("VOKT_SIM_DIR", (root_ / "sim").c_str(), 1);
    ASSERT_TRUE(start_gtk_in_process(display_->name(), root_));
}

void MainWindowTest::end_suite() {
    std::error_code ec;
    // With an error_code the removal does not throw, so leftovers in /tmp do not fail the suite.
    fs::remove_all(root_, ec);
}

void MainWindowTest::SetUp() {
    // The program learns its folders from its own environment.
    shell_.self.env["VOKT_DATA_DIR"] = (root_ / "data").string();
    shell_.self.env["VOKT_SIM_DIR"] = (root_ / "sim").string();
    context_ = std::make_unique<app::AppContext>(app::generate_app_context().value());
    ipc_ = std::make_unique<app::IpcScheme>(false);
    // The web context is made from the scheme, which therefore has to exist first.
    windows_ = std::make_unique<app::GtkWindows>(app::GtkWindows::Options{
        .web = app::new_web_context(*context_, *ipc_),
        .background = context_->window("main")->background.value(),
    });
    // Members are destroyed in reverse order of declaration, so the handle goes before the
    // windows, the scheme, the context and the fake shell it was built on. Keep that order in the
    // header.
    handle_ = std::make_unique<app::AppHandle>(app::Ports{*windows_, shell_.tray, shell_.notify, shell_.hotkeys,
                                                          shell_.dialogs, shell_.login_autostart, shell_.launcher,
                                                          shell_.self, shell_.loop});
    // As the shell does it: the route first, then the windows, then the start-up step.
    ipc_->attach([this](WebKitWebView* view) { return windows_->label_of(view); }, *handle_,
                 [](app::IpcCall call, app::AppHandle& handle) {
                     app::handle_ipc_call(std::move(call), handle, app::builtin_command_bodies());
                 });
    ASSERT_TRUE(windows_->create(*context_->window("main")).has_value());
    view_ = windows_->view_of("main");
    ASSERT_NE(view_, nullptr);
    // A user script runs only in documents that start loading after it was added; hence the reload
    // below.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(kErrorRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    // No automation loop: nothing but the test changes what the page shows.
    app::setup_app(std::nullopt, *handle_, [](app::AppHandle&) -> app::Result<void> { return {}; });
    // Tests dereference state(). A fatal failure in SetUp makes gtest skip the test's body.
    ASSERT_NE(handle_->state(), nullptr) << "the start-up step failed";
    ASSERT_TRUE(pump_until([&] { return loaded(view_); }, kLoadTimeout));
    // The recorder is in place for this load on.
    webkit_web_view_reload(view_);
    ASSERT_TRUE(pump_until([&] { return loaded(view_); }, kLoadTimeout));
    // Scripts answer in strings: a missing mark reads "undefined" and the wait goes on.
    ASSERT_TRUE(pump_until(
        [&] { return run_in_page(view_, "return String(document.documentElement.dataset.ready);") == "true"; },
        kLoadTimeout))
        << page_text();
    ASSERT_TRUE(pump_until(
        [&] {
            return run_in_page(view_, "return String(Boolean(document.querySelector('nav[aria-label=Bereiche]')));") ==
                   "true";
        },
        kScriptTimeout))
        << page_text();
    // The shell's subscriptions are made together with the first reads; give them their answers.
    settle(300ms);
}

void MainWindowTest::TearDown() {
    // gtest calls this even after a fatal failure in SetUp, while the members still live.
    EXPECT_TRUE(app::wait_for_command_tasks(std::chrono::seconds(10)));
}

std::string MainWindowTest::page_text() {
    return run_in_page(view_, "return document.body.innerText;");
}

std::string MainWindowTest::errors() {
    // Without the recorder the answer is ["no recorder"], so a comparison with "[]" fails instead
    // of passing unnoticed.
    return run_in_page(view_, "return JSON.stringify(window.__errors ?? ['no recorder']);");
}

std::string MainWindowTest::call(std::string_view command, std::string_view arguments_js) {
    // Doubled braces are literal, single pairs take the arguments. arguments_js is pasted in as a
    // JavaScript expression; list_profiles with the default posts "{}" and answers "200 " and the
    // body.
    return run_in_page(view_, fmt::format(R"JS(
const r = await fetch("ipc://localhost/{}", {{ method: "POST", body: JSON.stringify({}) }});
return r.status + " " + (await r.text());)JS",
                                          command, arguments_js));
}

void MainWindowTest::screenshot_window(const std::string& name) {
    gdk_display_sync(gdk_display_get_default());
    settle(400ms); // let it paint
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    // The XID names the toplevel's window on the X server; GTK has one only once the widget is
    // realized.
    Screenshot shot(display_->x(), gdk_x11_window_get_xid(gtk_widget_get_window(toplevel)));
    EXPECT_TRUE(shot.write_png(kShots / name)) << name;
}

} // namespace pelvaro::gui
