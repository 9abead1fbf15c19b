/*
 * Creates and controls the app's GTK windows, each with one web view, and remembers their geometry
 * between runs. The windows and their entries belong to the main thread: public calls reach them
 * through call_on_main, while a small copy of the visibility under a mutex answers exists() and
 * shown() without waiting. create() leads to open(), which plans the geometry, builds the window
 * and connects the signals. Those signals then keep the entry current, schedule the saving of
 * changed geometry and ask the event handler. Destroying a window ends in forget(), which removes
 * its entry and reports when none is left.
 */
#include "app/shell/gtk/gtk_windows.hpp"

#include <algorithm>
#include <vector>

#include <fmt/core.h>

#include "app/shell/gtk/app_origin.hpp"
#include "app/shell/gtk/event_script.hpp"
#include "app/shell/gtk/main_thread.hpp"

namespace pelvaro::app {

namespace {

// Quiet time after the last geometry change before the state file is written.
constexpr guint kSaveDelayMs = 500;

base::CoreError no_window(std::string_view label) {
    return base::message_error(fmt::format("Das Fenster „{}“ gibt es nicht.", label));
}

// In GTK's logical coordinates, the same units as the window positions and sizes that plan_restore
// compares them with. Without a display the list is empty.
std::vector<Rect> monitor_rects() {
    std::vector<Rect> rects;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return rects;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle g;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
        rects.push_back({g.x, g.y, g.width, g.height});
    }
    return rects;
}

// Painted by GTK before the page has drawn anything, so a window never flashes white.
void paint_background(GtkWidget* window, const Rgba& colour) {
    GtkCssProvider* provider = gtk_css_provider_new();
    // CSS wants alpha from 0 to 1, so 128 becomes 0.502. fmt writes a decimal point whatever the
    // locale is; a comma would break the rule.
    std::string css = fmt::format("window {{ background-color: rgba({}, {}, {}, {:.3f}); }}", colour.red, colour.green,
                                  colour.blue, colour.alpha / 255.0);
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider.
    g_object_unref(provider);
}

// An empty input shape lets every click fall through to what lies below; none restores it.
// GTK keeps the shape and sets it again whenever the window is realised anew.
void ignore_input(GtkWidget* window, bool ignore) {
    if (!ignore) {
        gtk_widget_input_shape_combine_region(window, nullptr);
        return;
    }
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, empty);
    cairo_region_destroy(empty);
}

GdkWindowEdge gdk_edge(ResizeEdge edge) {
    switch (edge) {
    case ResizeEdge::north:
        return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::south:
        return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::east:
        return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::west:
        return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::north_east:
        return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::north_west:
        return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::south_east:
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::south_west:
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    }
    // Reached only by a value outside the eight edges.
    return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Where the pointer is now, in root coordinates: the page's call arrives after its mouse-down, so
// there is no button event of our own to take the place from.
bool pointer_position(GtkWindow* window, int& x, int& y) {
    // On false, x and y are left as they were and the callers start no drag.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return false;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return true;
}

// GTK counts in logical units, the port in device pixels. A monitor of 1920 by 1080 units at scale
// 2 is reported as 3840 by 2160 with scale 2.0. set_size and move_to divide by the scale to go the
// other way.
Monitor physical(GdkMonitor* monitor) {
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{.x = g.x * scale,
                   .y = g.y * scale,
                   .width = static_cast<std::uint32_t>(g.width * scale),
                   .height = static_cast<std::uint32_t>(g.height * scale),
                   .scale = static_cast<double>(scale)};
}

} // namespace

// What is known about one window. Its address is the data of every signal connected in open(), so
// it must not move and must be disconnected before it is deleted. The three state flags follow
// what the window manager reports in on_window_state, not what was asked for.
struct GtkWindows::Entry {
    GtkWindows* owner = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // False when no state is configured or the label is on the denied list; the window is then
    // neither restored nor remembered.
    bool keeps_state = false;
    bool resizable = true;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    // Frame functions the window manager is asked to leave out (GdkWMFunction bits); 0 keeps all.
    int functions_left_out = 0;
    WindowGeometry normal; // size and place while neither maximised nor full screen
    int width = 0;         // the last size seen, to tell a resize from a move
    int height = 0;
};

// The remembered states are loaded once, before any window opens, because open() looks its label
// up there.
GtkWindows::GtkWindows(Options options) : options_(std::move(options)) {
    if (options_.state)
        states_ = load_window_states(options_.state_file);
}

GtkWindows::~GtkWindows() {
    // The timer carries this object as its data and must not fire after it is gone.
    if (save_timer_)
        g_source_remove(save_timer_);
    // The windows may outlive this object (a web view emits after its window is gone): none of
    // their signals may reach an entry any more.
    for (auto& [label, entry] : windows_) {
        // Must come before the destroy: on_destroy would otherwise call forget(), which erases
        // from windows_ in the middle of this loop.
        disconnect(*entry);
        gtk_widget_destroy(GTK_WIDGET(entry->window));
    }
}

// Finds the handlers by their data pointer, so a handler connected with other data than the entry
// would stay behind.
void GtkWindows::disconnect(Entry& entry) {
    g_signal_handlers_disconnect_by_data(entry.view, &entry);
    g_signal_handlers_disconnect_by_data(entry.window, &entry);
}

// Expects the main thread and an unused label, both of which create() ensures. With a label
// already in the map the new entry would not be kept, and the signals connected here would point
// to a deleted one.
void GtkWindows::open(const WindowOptions& w) {
    auto entry = std::make_unique<Entry>();
    entry->owner = this;
    entry->label = w.label;
    entry->resizable = w.resizable;
    // Collects what to remove. A window that is only not maximizable ends with GDK_FUNC_MAXIMIZE
    // alone; one that allows everything ends with 0, and on_realize then changes nothing.
    entry->functions_left_out = (w.maximizable ? 0 : GDK_FUNC_MAXIMIZE) | (w.minimizable ? 0 : GDK_FUNC_MINIMIZE) |
                                (w.closable ? 0 : GDK_FUNC_CLOSE);
    entry->keeps_state = options_.state && std::ranges::find(options_.state->denied_labels, w.label) ==
                                               options_.state->denied_labels.end();

    // Filled only when keeps_state is true, which implies that options_.state is set. The lines
    // below rely on that when they read options_.state after testing saved.
    std::optional<WindowGeometry> saved;
    if (entry->keeps_state) {
        if (auto it = states_.find(w.label); it != states_.end())
            saved = it->second;
    }
    const auto monitors = monitor_rects();
    // Remembered geometry, configured size, minimum size and present monitors go in together; the
    // size and the optional position that come out are used for the rest of the set-up.
    const RestorePlan plan = plan_restore(saved, entry->keeps_state ? *options_.state : WindowStateOptions{},
                                          {static_cast<int>(w.width), static_cast<int>(w.height)},
                                          {static_cast<int>(w.min_width), static_cast<int>(w.min_height)}, monitors);
    // The configured state holds where no remembered one applies.
    const bool maximized = saved && options_.state->maximized ? plan.maximized : w.maximized;
    const bool fullscreen = saved && options_.state->fullscreen ? plan.fullscreen : w.fullscreen;

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    entry->window = window;
    gtk_window_set_title(window, w.title.c_str());
    gtk_window_set_default_size(window, plan.size.width, plan.size.height);
    GdkGeometry hints{};
    int hint_mask = 0;
    if (w.min_width > 0 || w.min_height > 0) {
        hints.min_width = static_cast<int>(w.min_width);
        hints.min_height = static_cast<int>(w.min_height);
        hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (w.max_width || w.max_height) {
        // GDK reads both maximum values once the flag is set, so a side without a limit needs a
        // huge one. A maximum width of 800 alone becomes 800 by 32767.
        hints.max_width = w.max_width ? static_cast<int>(*w.max_width) : G_MAXINT16;
        hints.max_height = w.max_height ? static_cast<int>(*w.max_height) : G_MAXINT16;
        hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask)
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
    gtk_window_set_decorated(window, w.decorations);
    gtk_window_set_resizable(window, w.resizable);
    gtk_window_set_keep_above(window, w.always_on_top);
    if (w.always_on_bottom)
        gtk_window_set_keep_below(window, TRUE);
    if (w.visible_on_all_workspaces)
        gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, w.skip_taskbar);
    // A window kept out of the taskbar is kept out of the workspace pager too.
    gtk_window_set_skip_pager_hint(window, w.skip_taskbar);
    gtk_window_set_focus_on_map(window, w.focused);
    gtk_window_set_accept_focus(window, w.focusable);
    if (options_.icon)
        gtk_window_set_icon(window, options_.icon);
    // A planned position wins over centring. With neither, the window manager picks the place.
    if (plan.position)
        gtk_window_move(window, plan.position->first, plan.position->second);
    else if (w.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // Asked before the window is shown, so it appears in that state at once instead of jumping
    // into it.
    if (maximized)
        gtk_window_maximize(window);
    if (fullscreen)
        gtk_window_fullscreen(window);

    Rgba background = w.background.value_or(options_.background);
    if (w.transparent) {
        // The visual has to be chosen before the window is realised. If the screen offers none
        // with alpha, the default visual stays.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        // Used for the GTK window and for the web view below; either of them left opaque would
        // cover what lies behind.
        background = {0, 0, 0, 0};
    }
    paint_background(GTK_WIDGET(window), background);

    // The context can only be given while the view is being constructed, hence g_object_new.
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", options_.web, nullptr));
    entry->view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, w.javascript);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    GdkRGBA rgba{background.red / 255.0, background.green / 255.0, background.blue / 255.0, background.alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
    // Added before the page loads, so the first layout already uses it.
    if (!options_.page_style.empty()) {
        WebKitUserStyleSheet* sheet =
            webkit_user_style_sheet_new(options_.page_style.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
        webkit_user_style_sheet_unref(sheet);
    }

    // Stays valid when the unique_ptr moves into windows_ below. The signals are connected before
    // the window is shown or realised, so its first events are not missed.
    Entry* raw = entry.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
    // After GTK's own realize, which sets the functions only for a window it made not deletable.
    g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), raw);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), raw);
    g_signal_connect(window, "notify::visible", G_CALLBACK(on_visible), raw);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // A window the user may not resize is as large as its content asks, not as its default size.
    if (!w.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(view), plan.size.width, plan.size.height);
    // The view is shown separately because gtk_widget_show on the window does not show its
    // children.
    gtk_widget_show(GTK_WIDGET(view));
    const std::string address = app_address(w.page);
    webkit_web_view_load_uri(view, address.c_str());
    if (w.click_through)
        ignore_input(GTK_WIDGET(window), true);

    // Seeds the normal geometry from the plan. A window that starts maximised gets no update of it
    // in on_configure, and without the seed it would be remembered with size 0 by 0.
    entry->normal = {.x = plan.position ? plan.position->first : 0,
                     .y = plan.position ? plan.position->second : 0,
                     .width = plan.size.width,
                     .height = plan.size.height};
    // Stored before the window shows, because showing it can raise events whose handler may ask
    // for this label.
    windows_.emplace(w.label, std::move(entry));
    if (w.visible)
        gtk_widget_show(GTK_WIDGET(window));
    else
        // Its X window exists from now on, so its flags and input shape are set before it shows.
        gtk_widget_realize(GTK_WIDGET(window));
    // A window that stays hidden sends no visibility change, so it is entered here for exists() to
    // find it.
    publish(*raw);
}

// Refreshes the copy that other threads read. A window that is visible to GTK but minimised is
// entered as not shown. The widget is queried before locking, so the mutex covers only the map.
void GtkWindows::publish(const Entry& entry) {
    const bool shown = gtk_widget_get_visible(GTK_WIDGET(entry.window)) && !entry.minimized;
    std::lock_guard lock(seen_mutex_);
    seen_.insert_or_assign(entry.label, shown);
}

// For the main thread only. The pointer holds until the window is destroyed.
GtkWindows::Entry* GtkWindows::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Looks the label up and runs f in one step on the main thread, so the entry cannot vanish in
// between. The only failure reported is an unknown label; whether the window manager follows a
// request is not known here.
template <class F> Result<void> GtkWindows::with_window(std::string_view label, F&& f) {
    return call_on_main([&]() -> Result<void> {
        Entry* entry = find(label);
        if (!entry)
            return base::fail(no_window(label));
        f(*entry);
        return {};
    });
}

bool GtkWindows::exists(std::string_view label) {
    std::lock_guard lock(seen_mutex_);
    return seen_.contains(label);
}

Result<void> GtkWindows::show(std::string_view label) {
    return with_window(label, [](Entry& e) { gtk_widget_show(GTK_WIDGET(e.window)); });
}

Result<void> GtkWindows::hide(std::string_view label) {
    return with_window(label, [](Entry& e) { gtk_widget_hide(GTK_WIDGET(e.window)); });
}

Result<void> GtkWindows::unminimize(std::string_view label) {
    return with_window(label, [](Entry& e) { gtk_window_deiconify(e.window); });
}

Result<void> GtkWindows::focus(std::string_view label) {
    return with_window(label, [](Entry& e) {
        gtk_window_present(e.window);
        // Presenting activates the window; the web view needs the focus as well for keys to reach
        // the page.
        gtk_widget_grab_focus(GTK_WIDGET(e.view));
    });
}

Result<bool> GtkWindows::is_visible(std::string_view label) {
    return call_on_main([&]() -> Result<bool> {
        Entry* entry = find(label);
        if (!entry)
            return base::fail(no_window(label));
        // A minimised window still counts as visible here, unlike in shown().
        return gtk_widget_get_visible(GTK_WIDGET(entry->window)) != FALSE;
    });
}

Result<bool> GtkWindows::is_minimized(std::string_view label) {
    return call_on_main([&]() -> Result<bool> {
        Entry* entry = find(label);
        if (!entry)
            return base::fail(no_window(label));
        return entry->minimized;
    });
}

bool GtkWindows::shown(std::string_view label) {
    std::lock_guard lock(seen_mutex_);
    auto it = seen_.find(label);
    // An unknown label answers false, not an error.
    return it != seen_.end() && it->second;
}

Result<void> GtkWindows::create(const WindowOptions& options) {
    return call_on_main([&]() -> Result<void> {
        // The check and the opening share one main-thread call, so two requests for the same label
        // cannot both pass.
        if (find(options.label))
            return base::fail(base::message_error(fmt::format("Das Fenster „{}“ gibt es schon.", options.label)));
        open(options);
        return {};
    });
}

Result<void> GtkWindows::close(std::string_view label) {
    // The same delete event a window manager's close button sends, so the handler decides.
    return with_window(label, [](Entry& e) { gtk_window_close(e.window); });
}

Result<void> GtkWindows::set_title(std::string_view label, std::string_view title) {
    return with_window(label, [&](Entry& e) { gtk_window_set_title(e.window, std::string(title).c_str()); });
}

Result<std::optional<Monitor>> GtkWindows::primary_monitor() {
    return call_on_main([]() -> Result<std::optional<Monitor>> {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        // A desktop may name no primary monitor, so that is an empty value and no error.
        if (!monitor)
            return std::optional<Monitor>{};
        return std::optional<Monitor>{physical(monitor)};
    });
}

Result<std::vector<Monitor>> GtkWindows::monitors() {
    return call_on_main([]() -> Result<std::vector<Monitor>> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return base::fail(base::message_error("Es ist keine grafische Anzeige erreichbar."));
        std::vector<Monitor> all;
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
            all.push_back(physical(gdk_display_get_monitor(display, i)));
        return all;
    });
}

Result<void> GtkWindows::minimize(std::string_view label) {
    return with_window(label, [](Entry& e) { gtk_window_iconify(e.window); });
}

Result<void> GtkWindows::toggle_maximize(std::string_view label) {
    return with_window(label, [](Entry& e) {
        if (e.maximized)
            gtk_window_unmaximize(e.window);
        else
            gtk_window_maximize(e.window);
    });
}

Result<bool> GtkWindows::is_maximized(std::string_view label) {
    return call_on_main([&]() -> Result<bool> {
        Entry* entry = find(label);
        if (!entry)
            return base::fail(no_window(label));
        return entry->maximized;
    });
}

// Hands the move over to the window manager as a drag with button 1, the left one. Without a
// pointer device nothing moves, yet the call succeeds.
Result<void> GtkWindows::start_dragging(std::string_view label) {
    return with_window(label, [](Entry& e) {
        int x = 0, y = 0;
        if (pointer_position(e.window, x, y))
            gtk_window_begin_move_drag(e.window, 1, x, y, gtk_get_current_event_time());
    });
}

Result<void> GtkWindows::start_resize_dragging(std::string_view label, ResizeEdge edge) {
    return with_window(label, [edge](Entry& e) {
        int x = 0, y = 0;
        if (pointer_position(e.window, x, y))
            gtk_window_begin_resize_drag(e.window, gdk_edge(edge), 1, x, y, gtk_get_current_event_time());
    });
}

Result<void> GtkWindows::set_size(std::string_view label, std::uint32_t width, std::uint32_t height) {
    return with_window(label, [&](Entry& e) {
        // The size comes in device pixels and GTK wants logical units: 801 by 600 at scale 2
        // becomes 400 by 300. The lower limit of 1 matters because GTK rejects a size of 0.
        const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(e.window)));
        const int w = std::max(1, static_cast<int>(width) / scale);
        const int h = std::max(1, static_cast<int>(height) / scale);
        // A window the user may not resize takes the size its content asks for, whatever
        // gtk_window_resize says; so the content asks for exactly this.
        if (!e.resizable)
            gtk_widget_set_size_request(GTK_WIDGET(e.view), w, h);
        gtk_window_resize(e.window, w, h);
    });
}

Result<void> GtkWindows::set_ignore_mouse(std::string_view label, bool ignore) {
    return with_window(label, [ignore](Entry& e) { ignore_input(GTK_WIDGET(e.window), ignore); });
}

// Unlike close(), this asks no handler and cannot be prevented.
Result<void> GtkWindows::destroy(std::string_view label) {
    // The destroy handler forgets the entry.
    return with_window(label, [](Entry& e) { gtk_widget_destroy(GTK_WIDGET(e.window)); });
}

Result<void> GtkWindows::set_event_handler(WindowEventHandler handler) {
    return call_on_main([&]() -> Result<void> {
        // Replaced on the main thread, where deliver() reads it, so no lock is needed.
        event_handler_ = std::move(handler);
        return {};
    });
}

// The entry may be deleted by the time this returns, so callers must not touch it afterwards. With
// no handler set, every event proceeds.
WindowEventAnswer GtkWindows::deliver(const Entry& entry, WindowEvent::Kind kind) {
    if (!event_handler_)
        return WindowEventAnswer::proceed;
    // A copy: the handler may replace itself or remove this very window.
    const WindowEventHandler handler = event_handler_;
    const std::string label = entry.label;
    return handler(label, WindowEvent{.kind = kind});
}

Result<void> GtkWindows::move_to(std::string_view label, std::int32_t x, std::int32_t y) {
    return with_window(label, [&](Entry& e) {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(e.window));
        // Device pixels to logical units again: x = 300 at scale 2 moves the window to 150.
        gtk_window_move(e.window, x / scale, y / scale);
    });
}

Result<void> GtkWindows::emit(std::string_view label, std::string_view event, std::string_view payload_json) {
    // Built on the calling thread, so the main thread only has to start it. No callback is passed,
    // so neither a result nor a script error comes back.
    const std::string script = event_script(event, payload_json);
    return with_window(label, [&](Entry& e) {
        webkit_web_view_evaluate_javascript(e.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
}

// Reads windows_ directly, as view_of() does, so both must be called on the main thread.
std::optional<std::string> GtkWindows::label_of(WebKitWebView* view) {
    for (const auto& [label, entry] : windows_)
        if (entry->view == view)
            return label;
    return std::nullopt;
}

WebKitWebView* GtkWindows::view_of(std::string_view label) {
    Entry* entry = find(label);
    return entry ? entry->view : nullptr;
}

void GtkWindows::remember(Entry& entry) {
    if (!entry.keeps_state)
        return;
    // Takes the normal size together with the flags. A window of 800 by 600 that is now maximised
    // is stored as 800 by 600 plus maximized, so leaving that state after a restart has a sensible
    // size to return to.
    WindowGeometry geometry = entry.normal;
    geometry.maximized = entry.maximized;
    geometry.fullscreen = entry.fullscreen;
    auto [it, inserted] = states_.try_emplace(entry.label, geometry);
    // An event that changed nothing must not restart the save timer.
    if (!inserted && it->second == geometry)
        return;
    it->second = geometry;
    schedule_save();
}

void GtkWindows::schedule_save() {
    // A drag sends a stream of changes; the file is written once things settle.
    if (save_timer_)
        g_source_remove(save_timer_);
    // Each change starts the wait again: changes at 0, 200 and 400 ms lead to one write at about
    // 900 ms.
    save_timer_ = g_timeout_add(kSaveDelayMs, on_save_timer, this);
}

gboolean GtkWindows::on_save_timer(gpointer data) {
    auto* self = static_cast<GtkWindows*>(data);
    // Cleared first, or save_states() would remove the very source that is running now.
    self->save_timer_ = 0;
    self->save_states();
    return G_SOURCE_REMOVE;
}

void GtkWindows::save_states() {
    if (!options_.state)
        return;
    if (save_timer_) {
        // The write below covers the pending one. Callers such as forget() and the end of the
        // process cannot wait for the timer.
        g_source_remove(save_timer_);
        save_timer_ = 0;
    }
    // Losing the remembered geometry is no reason to bother the user.
    (void)save_window_states(options_.state_file, states_);
}

gboolean GtkWindows::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    // Before the handler is asked, since it may destroy the window and the entry with it.
    entry->owner->remember(*entry);
    // Without a handler, or when it lets the close go on, GTK destroys the window.
    GtkWindows* owner = entry->owner;
    // True tells GTK that the event is dealt with, which keeps the window open.
    return owner->deliver(*entry, WindowEvent::Kind::close_requested) == WindowEventAnswer::prevent_close;
}

void GtkWindows::on_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    entry->owner->forget(*entry);
}

void GtkWindows::on_realize(GtkWidget* widget, gpointer data) {
    const auto* entry = static_cast<const Entry*>(data);
    // Together with GDK_FUNC_ALL the other bits name what to remove: ALL plus MAXIMIZE means
    // everything except maximising.
    if (entry->functions_left_out)
        gdk_window_set_functions(gtk_widget_get_window(widget),
                                 static_cast<GdkWMFunction>(GDK_FUNC_ALL | entry->functions_left_out));
}

void GtkWindows::forget(Entry& entry) {
    save_states();
    // Copied because the entry, which owns the label, is deleted before the function ends.
    const std::string label = entry.label;
    disconnect(entry); // the web view may still emit while it goes
    {
        std::lock_guard lock(seen_mutex_);
        seen_.erase(label);
    }
    windows_.erase(label); // deletes the entry
    // Comes last, when the maps no longer know the window, because the callback may begin the end
    // of the program.
    if (windows_.empty() && options_.on_last_window_closed)
        options_.on_last_window_closed();
}

gboolean GtkWindows::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    // The size of a maximised or full-screen window must not replace the normal one.
    if (!entry->maximized && !entry->fullscreen) {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
        entry->normal = {.x = x, .y = y, .width = width, .height = height};
    }
    entry->owner->remember(*entry);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    // Configure events come for moves as well. Going from 10, 10 to 50, 50 at an unchanged 800 by
    // 600 is remembered but not delivered as a resize. The first event differs from the initial 0
    // by 0 and does count.
    if (width != entry->width || height != entry->height) {
        entry->width = width;
        entry->height = height;
        (void)entry->owner->deliver(*entry, WindowEvent::Kind::resized);
    }
    return FALSE;
}

gboolean GtkWindows::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    const bool was_minimized = entry->minimized;
    entry->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    entry->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    entry->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // Publishing and remembering both read the flags, so they follow their update. Delivering
    // comes last, because the handler may remove the window.
    entry->owner->publish(*entry);
    entry->owner->remember(*entry);
    // Minimising counts as a resize, as the policy expects of it: it asks is_minimized then.
    if (entry->minimized != was_minimized)
        (void)entry->owner->deliver(*entry, WindowEvent::Kind::resized);
    return FALSE;
}

void GtkWindows::on_visible(GObject*, GParamSpec*, gpointer data) {
    const auto* entry = static_cast<const Entry*>(data);
    entry->owner->publish(*entry);
}

gboolean GtkWindows::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
    // Other decisions, such as those about responses, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Pages never leave the app's origin, and never open windows of their own.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !is_app_address(uri)) {
        webkit_policy_decision_ignore(decision);
        // True means decided here; the FALSE below lets WebKit go on with an address of the app.
        return TRUE;
    }
    return FALSE;
}

} // namespace pelvaro::app
