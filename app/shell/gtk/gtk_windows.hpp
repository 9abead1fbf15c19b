#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/config/window_options.hpp"
#include "app/ports/windows.hpp"
#include "app/shell/gtk/window_state.hpp"

namespace pelvaro::app {

// The program's windows: a GTK window each, holding one web view on the app's own origin.
class GtkWindows final : public Windows {
public:
    struct Options {
        WebKitWebContext* web = nullptr;
        std::optional<WindowStateOptions> state; // none: no window keeps its state
        std::filesystem::path state_file;
        GdkPixbuf* icon = nullptr;
        Rgba background; // of windows whose options name none, until their page paints
        // A user style sheet every page has before its first style; empty: none.
        std::string page_style;
        // When the last window is gone and nothing else decides what closing means.
        std::function<void()> on_last_window_closed;
    };

    explicit GtkWindows(Options options);
    ~GtkWindows() override;

    // Main thread only.
    void save_states();

    bool exists(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> unminimize(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) override;
    Result<bool> is_minimized(std::string_view label) override;
    bool shown(std::string_view label) override;
    Result<void> create(const WindowOptions& options) override;
    Result<void> close(std::string_view label) override;
    Result<void> set_title(std::string_view label, std::string_view title) override;
    Result<std::optional<Monitor>> primary_monitor() override;
    Result<void> move_to(std::string_view label, std::int32_t x, std::int32_t y) override;
    // Closing is always the user's close: GTK's delete event, which the handler may refuse.
    Result<void> request_close(std::string_view label) override { return close(label); }
    Result<void> minimize(std::string_view label) override;
    Result<void> toggle_maximize(std::string_view label) override;
    Result<bool> is_maximized(std::string_view label) override;
    Result<void> start_dragging(std::string_view label) override;
    Result<void> start_resize_dragging(std::string_view label, ResizeEdge edge) override;
    Result<std::vector<Monitor>> monitors() override;
    Result<void> set_size(std::string_view label, std::uint32_t width, std::uint32_t height) override;
    Result<void> set_ignore_mouse(std::string_view label, bool ignore) override;
    Result<void> destroy(std::string_view label) override;
    Result<void> set_event_handler(WindowEventHandler handler) override;
    Result<void> emit(std::string_view label, std::string_view event, std::string_view payload_json) override;

    // Main thread only. The label of one of these windows' web views, none for any other view:
    // the only source of a call's window.
    std::optional<std::string> label_of(WebKitWebView* view);
    WebKitWebView* view_of(std::string_view label);

    struct Entry;

private:
    void open(const WindowOptions& w);
    Entry* find(std::string_view label);
    template <class F> Result<void> with_window(std::string_view label, F&& f);
    void remember(Entry& entry);
    void schedule_save();
    void forget(Entry& entry);
    void publish(const Entry& entry);
    static void disconnect(Entry& entry);
    WindowEventAnswer deliver(const Entry& entry, WindowEvent::Kind kind);

    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
    static void on_destroy(GtkWidget* widget, gpointer data);
    static void on_realize(GtkWidget* widget, gpointer data);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
    static void on_visible(GObject* window, GParamSpec* property, gpointer data);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static gboolean on_save_timer(gpointer data);

    Options options_;
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> windows_;
    WindowStates states_;
    WindowEventHandler event_handler_; // main thread only
    guint save_timer_ = 0;
    // Which windows exist and which of them show, as the main thread last saw it: the automation
    // loop asks on every tick, which must not wake the main loop each time.
    std::mutex seen_mutex_;
    std::map<std::string, bool, std::less<>> seen_; // label: visible and not minimised
};

} // namespace pelvaro::app
