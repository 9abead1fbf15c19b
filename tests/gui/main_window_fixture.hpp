#pragma once

// The main window in a real WebKitGTK window of this process, on a virtual display, with the real
// App behind it on folders of the suite's own, the start-up step run and no automation loop: the
// frame of the window tests that drive its pages.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/config/app_context.hpp"
#include "app/ports/app_handle.hpp"
#include "app/shell/gtk/gtk_windows.hpp"
#include "app/shell/gtk/ipc_scheme.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/gui/gui_session.hpp"
#include "tests/gui/page_script.hpp"

namespace pelvaro::gui {

// A sanitizer build of WebKit's first start is slow.
inline constexpr std::chrono::seconds kLoadTimeout{90};

// Runs the main loop for that long.
void settle(std::chrono::milliseconds time);

class MainWindowTest : public testing::Test {
protected:
    // The display and the suite's folders, "/tmp/pelvaro-{name}-gui-…"; call from SetUpTestSuite.
    static void start_suite(std::string_view name);
    // Call from TearDownTestSuite.
    static void end_suite();

    // The window with its page ready, an error recorder in it from the first script on.
    void SetUp() override;
    // The page's calls run on command threads that hold the handle: they end before it goes.
    void TearDown() override;

    std::string page_text();
    std::string errors();
    // A command from the page through the real route; its status and answer as JSON text.
    std::string call(std::string_view command, std::string_view arguments_js = "{}");
    // The whole window as a PNG in the screenshot folder.
    void screenshot_window(const std::string& name);

    static VirtualDisplay* display_;
    static std::filesystem::path root_;
    test::FakeShell shell_;
    std::unique_ptr<app::AppContext> context_;
    std::unique_ptr<app::IpcScheme> ipc_;
    std::unique_ptr<app::GtkWindows> windows_;
    std::unique_ptr<app::AppHandle> handle_;
    WebKitWebView* view_ = nullptr;
};

} // namespace pelvaro::gui
