/*
 * Drives GTK and WebKit inside the test's own process. start_gtk_in_process must succeed before
 * the other functions are used. run_in_page starts an asynchronous script and turns the main loop
 * through pump_until until on_script_done has filled the ScriptResult they share, so callers get a
 * plain synchronous call.
 */
#include "tests/gui/page_script.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "app/shell/gtk/main_thread.hpp"

// The programs that run GTK and WebKit in their own process: what those keep allocated until the
// process ends is not ours to check.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n"
           "leak:libwebkit2gtk\nleak:libjavascriptcoregtk\nleak:libfontconfig\nleak:libpango\nleak:libcairo\n"
           "leak:libharfbuzz\nleak:libgdk_pixbuf\nleak:libX11\nleak:libatk\nleak:libsoup\nleak:libgmodule\n";
}

namespace pelvaro::gui {

namespace {

struct ScriptResult {
    bool finished = false;
    std::string value;
};

// Runs from the main loop while run_in_page pumps it; `data` is that call's ScriptResult.
// `finished` is set last, after the text or the error is in place.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<ScriptResult*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        char* text = jsc_value_to_string(value);
        out->value = text ? text : "";
        g_free(text);
        g_object_unref(value);
    } else {
        out->value = std::string("error: ") + (error ? error->message : "?");
        if (error)
            g_error_free(error);
    }
    out->finished = true;
}

} // namespace

bool start_gtk_in_process(const std::string& display, const std::filesystem::path& root) {
    // The environment has to be set before GTK starts, since GDK picks its display then. Without
    // WAYLAND_DISPLAY it cannot prefer a Wayland session over the given X display.
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    // Unlike gtk_init, this returns false instead of ending the process when no display opens.
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    app::mark_main_thread();
    return true;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // FALSE keeps the iteration from blocking, so the deadline is still checked when no event
        // arrives; the sleep avoids a busy loop.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string run_in_page(WebKitWebView* view, const std::string& body) {
    ScriptResult result;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_script_done, &result);
    EXPECT_TRUE(pump_until([&] { return result.finished; }, kScriptTimeout)) << body;
    return result.value;
}

// An unused view is not loading either, so the URI check tells it from a finished one.
bool loaded(WebKitWebView* view) {
    return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr;
}

} // namespace pelvaro::gui
