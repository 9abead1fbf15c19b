/*
 * Reports on standard output when a page is ready and then, if asked, runs a script in it. Control
 * passes along a chain of callbacks: the load signal starts the waiting script, its completion
 * prints the mark and starts the bench script, and the completion of that one prints its result.
 * If the waiting fails, the message goes to stderr and the chain ends there.
 */
#include "app/shell/gtk/bench_ready.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pelvaro::app {

namespace {

// Resolves at once when the mark is there, else on the attribute change that sets it.
constexpr std::string_view kWaitForMark = R"JS(
const root = document.documentElement;
if (root.dataset.ready !== "true")
  await new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      if (root.dataset.ready === "true") {
        watch.disconnect();
        resolve();
      }
    });
    watch.observe(root, { attributes: true, attributeFilter: ["data-ready"] });
  });
return true;
)JS";

// Lives on the heap because g_signal_connect returns the id only after it was given the data
// pointer; the handler reads the id from here to disconnect itself.
struct Watch {
    gulong handler = 0;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        char* text = jsc_value_to_string(value);
        std::printf("bench-script: %s\n", text ? text : "");
        g_free(text);
        g_object_unref(value);
    } else {
        std::printf("bench-script: error: %s\n", error ? error->message : "no result");
        if (error)
            g_error_free(error);
    }
    // Output to a pipe is block buffered, so without the flush a waiting reader would not see the
    // line yet.
    std::fflush(stdout);
}

void run_bench_script(WebKitWebView* view) {
    const char* file = std::getenv(kBenchScriptEnvVar);
    if (!file)
        return;
    gchar* body = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file, &body, &size, &error)) {
        std::printf("bench-script: error: %s\n", error ? error->message : file);
        std::fflush(stdout);
        if (error)
            g_error_free(error);
        return;
    }
    webkit_web_view_call_async_javascript_function(view, body, static_cast<gssize>(size), nullptr, nullptr, nullptr,
                                                   nullptr, on_script_done, nullptr);
    g_free(body);
}

void on_marked(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::fprintf(stderr, "bench-ready: %s\n", error ? error->message : "no result");
        if (error)
            g_error_free(error);
        return;
    }
    g_object_unref(value);
    std::fputs("bench-ready\n", stdout);
    std::fflush(stdout);
    run_bench_script(WEBKIT_WEB_VIEW(source));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    // The signal also fires when a load starts, is redirected or is committed; those stages leave
    // the watch in place.
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    // Once: the first page of the window is what the start is measured to.
    g_signal_handler_disconnect(view, watch->handler);
    // Freed only after the disconnect has used its id; no later load reaches this handler.
    delete watch;
    // The script awaits the mark, so on_marked runs when the mark is set, which may be well after
    // the load finished.
    webkit_web_view_call_async_javascript_function(view, kWaitForMark.data(), static_cast<gssize>(kWaitForMark.size()),
                                                   nullptr, nullptr, nullptr, nullptr, on_marked, nullptr);
}

} // namespace

bool bench_ready_requested() {
    return std::getenv(kBenchReadyEnvVar) != nullptr;
}

void watch_bench_ready(WebKitWebView* view) {
    auto* watch = new Watch;
    watch->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
}

} // namespace pelvaro::app
