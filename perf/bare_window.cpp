// A bare GTK + WebKitGTK window, the floor scripts/bench-window measures Pelvaro's main window
// against: frameless, 1280x820, the default theme's background before the page paints, a small
// static page from a scheme of its own, the web settings the main window uses.
//
//   bare_window idle      the page reads its start data once and then does nothing
//   bare_window polling   the page also calls and receives what the idle dashboard does, at the
//                         same rate and with bodies of the same size (see kCalls, kEvents)
//   bare_window running   the same for the benchmarks page while a run records (kRunCalls,
//                         kRunEvents)
//
// Closing the window hides it, as Pelvaro's main window goes to the tray; SIGTERM and SIGINT end
// it. With PELVARO_BENCH_READY set it prints "bench-ready" once its page is interactive.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "app/shell/gtk/bench_ready.hpp"
#include "app/shell/gtk/event_script.hpp"

namespace {

// What the main window's idle dashboard calls and receives, counted in the real program (bench
// build, a fresh data folder, the default settings): the "snapshot" event every 2 s with about
// 1.5 KB of JSON, and "list_tools" ("{}", answered with about 1.9 KB) every 30 s. Minimised or
// hidden it gets no snapshots and its page skips its rounds.
struct Call {
    const char* command;
    guint every_ms;
    std::size_t request_bytes;
    std::size_t answer_bytes;
};
struct Event {
    const char* name;
    guint every_ms;
    std::size_t payload_bytes;
};
constexpr Call kCalls[] = {{"list_tools", 30'000, 2, 1906}};
constexpr Event kEvents[] = {{"snapshot", 2'000, 1460}};

// What the benchmarks page gets while a run records: the loop ticks every second instead of every
// two (app/loop), the run's thread sends "bench-status" every 250 ms (app/bench, about 131 bytes),
// and the run card asks for list_tools every 5 s.
constexpr Call kRunCalls[] = {{"list_tools", 5'000, 2, 1906}};
constexpr Event kRunEvents[] = {{"snapshot", 1'000, 1460}, {"bench-status", 250, 131}};

// The start data in one call, as large as the main window's first reads together.
constexpr Call kStartCall{"start", 0, 2, 4480};

constexpr int kWidth = 1280;
constexpr int kHeight = 820;
constexpr GdkRGBA kBackground{0x1a / 255.0, 0x10 / 255.0, 0x33 / 255.0, 1.0};

// JSON of about `bytes` bytes shaped like a list of records, so parsing it costs what a real
// payload of that size costs.
std::string filler_json(std::size_t bytes) {
    std::string out = "{\"at\":1,\"items\":[";
    for (int i = 0; out.size() + 2 < bytes; ++i) {
        if (i)
            out += ',';
        out += fmt::format("{{\"pid\":{},\"name\":\"program-{}.exe\",\"cpu\":{}.25,\"memory\":{}}}", 1000 + i, i, i % 7,
                           i * 4096);
    }
    out += "]}";
    return out;
}

std::string page_html(std::span<const Call> polled) {
    std::string calls = "[";
    for (const Call& c : polled) {
        if (calls.size() > 1)
            calls += ',';
        calls += fmt::format("{{\"command\":\"{}\",\"every\":{},\"body\":{}}}", c.command, c.every_ms, c.request_bytes);
    }
    calls += "]";
    return fmt::format(R"HTML(<!doctype html>
<html lang="de">
<head><meta charset="UTF-8"><title>bare</title>
<style>html, body {{ margin: 0; height: 100%; background: #1a1033; color: #f5f1ff; font: 14px sans-serif; }}
main {{ padding: 24px; }}</style></head>
<body><main><h1>Bare window</h1><p id="state">…</p></main>
<script>
const invoke = async (command, body) => {{
  const r = await fetch("ipc://localhost/" + command, {{
    method: "POST", headers: {{ "Content-Type": "application/json" }}, body }});
  const text = await r.text();
  if (!r.ok) throw new Error(command + ": " + r.status);
  return JSON.parse(text);
}};
let received = 0;
window.__PELVARO_EVENT__ = (name, payload) => {{
  received += JSON.parse(payload).items.length;
  document.getElementById("state").textContent = String(received);
}};
invoke("{}", "{{}}").then((start) => {{
  document.getElementById("state").textContent = String(start.items.length);
  document.documentElement.dataset.ready = "true";
  for (const c of {}) setInterval(() => {{ if (document.visibilityState !== "hidden") void invoke(c.command, "{{" + " ".repeat(c.body - 2) + "}}"); }}, c.every);
}});
</script></body></html>
)HTML",
                       kStartCall.command, calls);
}

struct Bare {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string page;
    std::vector<std::string> event_scripts; // one per entry of kEvents
};

std::string_view path_of(const char* uri, std::string_view scheme) {
    std::string_view s(uri);
    const std::string prefix = std::string(scheme) + "://localhost/";
    if (s.substr(0, prefix.size()) != prefix)
        return {};
    s.remove_prefix(prefix.size());
    return s.substr(0, s.find_first_of("?#"));
}

void finish(WebKitURISchemeRequest* request, std::string body, const char* type, bool cors) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    if (cors) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "bare://localhost");
        soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* bare = static_cast<const Bare*>(data);
    finish(request, bare->page, "text/html", false);
}

// The echo route: reads the body on the main thread as Pelvaro's handler does and answers at once
// with a body of the size the real command answers with.
void on_ipc(WebKitURISchemeRequest* request, gpointer) {
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
        char chunk[64 * 1024];
        while (g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr) > 0) {
        }
        g_object_unref(in);
    }
    const std::string_view command = path_of(webkit_uri_scheme_request_get_uri(request), "ipc");
    std::size_t size = 2;
    if (command == kStartCall.command)
        size = kStartCall.answer_bytes;
    for (const Call& c : kCalls)
        if (command == c.command)
            size = c.answer_bytes;
    for (const Call& c : kRunCalls)
        if (command == c.command)
            size = c.answer_bytes;
    finish(request, filler_json(size), "application/json", true);
}

struct Tick {
    WebKitWebView* view;
    GtkWidget* window;
    const std::string* script;
};

// The main window's loop sends no snapshot while the window is minimised or hidden.
bool on_screen(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    return gtk_widget_get_visible(window) && !(gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED));
}

gboolean on_tick(gpointer data) {
    const auto* tick = static_cast<const Tick*>(data);
    if (!on_screen(tick->window))
        return G_SOURCE_CONTINUE;
    webkit_web_view_evaluate_javascript(tick->view, tick->script->c_str(), static_cast<gssize>(tick->script->size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
}

// Like the main window's close with "closeToTray": the window goes, the program stays.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_widget_hide(window);
    return TRUE;
}

gboolean on_quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "idle";
    if (argc > 2 || (mode != "idle" && mode != "polling" && mode != "running")) {
        std::fputs("usage: bare_window [idle|polling|running]\n", stderr);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("bare_window: no display\n", stderr);
        return 1;
    }
    // What the page calls and receives besides its start data.
    std::span<const Call> calls;
    std::span<const Event> events;
    if (mode == "polling")
        calls = kCalls, events = kEvents;
    else if (mode == "running")
        calls = kRunCalls, events = kRunEvents;
    Bare bare;
    bare.page = page_html(calls);

    // A data manager of its own under the XDG folders, as the main window has.
    const std::string data = std::string(g_get_user_data_dir()) + "/bare-window/webview";
    const std::string cache = std::string(g_get_user_cache_dir()) + "/bare-window/webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(web, "bare", on_page, &bare, nullptr);
    webkit_web_context_register_uri_scheme(web, "ipc", on_ipc, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    for (const char* scheme : {"bare", "ipc"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }

    bare.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(bare.window);
    gtk_window_set_title(window, "bare window");
    gtk_window_set_default_size(window, kWidth, kHeight);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: rgba(26, 16, 51, 1.000); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(bare.window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    bare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(bare.view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_web_view_set_background_color(bare.view, &kBackground);
    g_signal_connect(bare.window, "delete-event", G_CALLBACK(on_delete), nullptr);
    gtk_container_add(GTK_CONTAINER(bare.window), GTK_WIDGET(bare.view));
    gtk_widget_show(GTK_WIDGET(bare.view));
    if (pelvaro::app::bench_ready_requested())
        pelvaro::app::watch_bench_ready(bare.view);
    webkit_web_view_load_uri(bare.view, "bare://localhost/index.html");
    gtk_widget_show(bare.window);

    std::vector<Tick> ticks;
    for (const Event& e : events)
        bare.event_scripts.push_back(pelvaro::app::event_script(e.name, filler_json(e.payload_bytes)));
    ticks.reserve(bare.event_scripts.size());
    for (std::size_t i = 0; i < bare.event_scripts.size(); ++i) {
        ticks.push_back({bare.view, bare.window, &bare.event_scripts[i]});
        g_timeout_add(events[i].every_ms, on_tick, &ticks.back());
    }
    g_unix_signal_add(SIGTERM, on_quit, nullptr);
    g_unix_signal_add(SIGINT, on_quit, nullptr);
    gtk_main();
    return 0;
}
