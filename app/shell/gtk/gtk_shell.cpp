#include "app/shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "app/config/app_context.hpp"
#include "app/shell/gtk/app_origin.hpp"
#include "app/shell/gtk/asset_answer.hpp"
#if PELVARO_BENCH_ROUTES
#include "app/shell/gtk/bench_ready.hpp"
#include "app/shell/gtk/ipc_bench.hpp"
#endif
#include "app/shell/gtk/installed_fonts.hpp"
#include "app/shell/gtk/ipc_scheme.hpp"
#include "app/shell/gtk/main_thread.hpp"
#include "app/shell/x11/x11_hotkeys.hpp"

// Last: X11 defines names such as None and Status.
#include <gdk/gdkx.h>

namespace pelvaro::app {

namespace fs = std::filesystem;

namespace {

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const AppContext*>(data);
    finish_scheme_request(request, answer_asset_request(context, webkit_uri_scheme_request_get_uri(request)));
}

// The grabs go through a connection of their own to the display GTK shows on.
std::unique_ptr<Hotkeys> open_hotkeys() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        if (auto opened = X11GlobalHotkeys::open(std::string(DisplayString(gdk_x11_display_get_xdisplay(display)))))
            return std::move(*opened);
    }
    return std::make_unique<Hotkeys>();
}

} // namespace

WebKitWebContext* new_web_context(const AppContext& context, IpcScheme& ipc) {
    const std::string& id = context.identity.identifier;
    const fs::path data = fs::path(g_get_user_data_dir()) / id / "webview";
    const fs::path cache = fs::path(g_get_user_cache_dir()) / id / "webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_app_scheme, const_cast<AppContext*>(&context),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    ipc.register_on(web);
    return web;
}

GtkShell::GtkShell(SelfInfo& self) : self_(self) {}

GtkShell::~GtkShell() = default;

void GtkShell::add_single_instance(SecondInstanceHandler on_second_instance) {
    on_second_instance_ = std::move(on_second_instance);
}

// Dialogs, shortcuts and notifications need no set-up of their own on this desktop.
void GtkShell::add_file_dialogs() {}
void GtkShell::add_global_shortcuts() {}
void GtkShell::add_notifications() {}

void GtkShell::add_window_state(WindowStateOptions options) {
    window_state_ = std::move(options);
}

void GtkShell::add_login_autostart(std::vector<std::string> arguments) {
    autostart_arguments_ = std::move(arguments);
}

void GtkShell::on_setup(SetupHook hook) {
    setup_ = std::move(hook);
}

void GtkShell::on_exit(ExitHook hook) {
    exit_hook_ = std::move(hook);
}

void GtkShell::on_ipc(IpcHandler handler) {
    ipc_handler_ = std::move(handler);
}

Result<void> GtkShell::take_single_instance(const AppContext& context) {
    char* cwd = g_get_current_dir();
    InstanceMessage ours{.arguments = self_.arguments(), .working_dir = cwd};
    g_free(cwd);
    const fs::path folder = fs::path(g_get_user_runtime_dir()) / context.identity.identifier;
    auto guard = TRY(InstanceGuard::acquire(folder, "instance", ours));
    if (guard.role() == InstanceGuard::Role::handed_over)
        end_process(0);
    guard_.emplace(std::move(guard));
    return {};
}

Result<void> GtkShell::run(std::shared_ptr<const AppContext> context) {
    context_ = std::move(context);
    const AppContext& ctx = *context_;
    g_set_prgname(ctx.identity.identifier.c_str());
    g_set_application_name(ctx.identity.product_name.c_str());

    // Before any display is needed: a second start hands over even where it could show nothing.
    if (on_second_instance_)
        TRY(take_single_instance(ctx));

    // fontconfig reads its configuration and caches first, for some milliseconds: beside GTK's start.
    std::future<std::string> page_style = std::async(std::launch::async, [] { return installed_fonts_style(); });

    if (!gtk_init_check(nullptr, nullptr))
        return base::fail(base::message_error("Es ist keine grafische Anzeige erreichbar."));
    mark_main_thread();

#if PELVARO_BENCH_ROUTES
    const std::optional<int> bench = ipc_bench_count();
#else
    const std::optional<int> bench; // the shipped program has no benchmark
#endif
    ipc_ = std::make_unique<IpcScheme>(bench.has_value());
    GdkPixbuf* icon = pixbuf_from_icon(product_mark_icon(64));
    const fs::path config_dir = g_get_user_config_dir();
    const WindowOptions* configured_main = ctx.window("main");
    windows_ = std::make_unique<GtkWindows>(GtkWindows::Options{
        .web = new_web_context(ctx, *ipc_),
        .state = window_state_,
        .state_file = config_dir / ctx.identity.identifier / (window_state_ ? window_state_->file_name : ""),
        .icon = icon,
        .background = configured_main ? configured_main->background.value_or(Rgba{}) : Rgba{},
        // The page's font lists name families of other systems first; WebKitGTK would look each one
        // up again for every text style of the first page.
        .page_style = page_style.get(),
        // Without a policy of its own, closing the last window ends the program normally.
        .on_last_window_closed = [this] { exit(0); },
    });
    notify_ = std::make_unique<DbusNotify>(ctx.identity.product_name, ctx.identity.identifier);
    autostart_ = std::make_unique<XdgAutostart>(ctx.identity.product_name,
                                                config_dir / "autostart" / (ctx.identity.identifier + ".desktop"),
                                                self_, autostart_arguments_);
    hotkeys_ = open_hotkeys();
    handle_ = std::make_unique<AppHandle>(Ports{
        .windows = *windows_,
        .tray = tray_,
        .notify = *notify_,
        .hotkeys = *hotkeys_,
        .dialogs = dialogs_,
        .login_autostart = *autostart_,
        .launcher = launcher_,
        .self_info = self_,
        .event_loop = *this,
    });

    ipc_->attach([this](WebKitWebView* view) { return windows_->label_of(view); }, *handle_, ipc_handler_);

    for (WindowOptions window : ctx.windows) {
        // The round-trip benchmark runs in the main window on the prompt view, the quietest page
        // of the bundle, so that the dashboard's own polling and drawing do not ride along.
        if (bench && window.label == "main")
            window.page += "#prompt";
        TRY(windows_->create(window));
    }
#if PELVARO_BENCH_ROUTES
    if (bench_ready_requested()) {
        if (WebKitWebView* view = windows_->view_of("main"))
            watch_bench_ready(view);
    }
    if (bench) {
        if (WebKitWebView* view = windows_->view_of("main"))
            start_ipc_bench(view, *bench, [this](int code) { exit(code); });
    }
#endif

    if (guard_) {
        // Handed to the main loop, so a second start is seen only after the start-up step.
        guard_->serve([this](InstanceMessage message) {
            post([this, message = std::move(message)] {
                (*on_second_instance_)(*handle_, message.arguments, message.working_dir);
            });
        });
    }
    watch_quit_signals();

    // Runs before the loop, so no window, tray or instance event is handled until it returns.
    if (setup_)
        setup_(*handle_);
    gtk_main();
    end_process(exit_code_.load());
}

void GtkShell::show_start_error(std::string_view text) {
    const std::string message(text);
    if (gtk_init_check(nullptr, nullptr)) {
        GtkWidget* dialog =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), "Pelvaro");
        // GTK 3 no longer draws the type's icon by itself; the box must show it's an error.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
        gtk_widget_show(icon);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        start_error_box_ = dialog;
        watch_quit_signals();
        gtk_dialog_run(GTK_DIALOG(dialog));
    } else {
        // Nowhere to show a box: the text is all the user gets.
        fmt::print(stderr, "{}\n", message);
    }
    end_process(1);
}

gboolean GtkShell::on_quit_signal(gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    // The box runs a loop of its own, which an exit request would not end; closed, it ends with 1.
    if (shell->start_error_box_)
        gtk_dialog_response(GTK_DIALOG(shell->start_error_box_), GTK_RESPONSE_DELETE_EVENT);
    else
        shell->exit(0); // a polite end from the session or the terminal is a normal quit
    return G_SOURCE_CONTINUE;
}

void GtkShell::watch_quit_signals() {
    if (quit_signals_watched_)
        return;
    quit_signals_watched_ = true;
    g_unix_signal_add(SIGTERM, on_quit_signal, this);
    g_unix_signal_add(SIGINT, on_quit_signal, this);
}

void GtkShell::exit(int code) {
    // The first request decides the code.
    if (exit_requested_.exchange(true))
        return;
    exit_code_ = code;
    auto quit = [] {
        if (gtk_main_level() > 0)
            gtk_main_quit();
    };
    if (!exit_hook_ || !handle_) {
        post(quit);
        return;
    }
    // Off the main thread: what the hook waits for may still send to the windows meanwhile.
    try {
        std::thread([this, quit] {
            exit_hook_(*handle_);
            post(quit);
        }).detach();
    } catch (const std::system_error&) {
        post(quit);
    }
}

void GtkShell::post(std::function<void()> task) {
    post_to_main(std::move(task));
}

std::optional<Icon> GtkShell::default_window_icon() {
    return product_mark_icon(32);
}

void GtkShell::end_process(int code) {
    if (windows_)
        windows_->save_states();
    std::fflush(nullptr);
    // No clean-up of our own beyond this: the add-ons have saved their state, and other threads
    // may still hold the database.
    ::_exit(code);
}

Icon product_mark_icon(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const double unit = size / 24.0;
    cairo_scale(cr, unit, unit);

    // A tile in the default theme's background, so the mark reads on light and dark panels.
    const double r = 5;
    cairo_new_sub_path(cr);
    cairo_arc(cr, 24 - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, 24 - r, 24 - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, 24 - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0x1a / 255.0, 0x10 / 255.0, 0x33 / 255.0);
    cairo_fill(cr);

    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The ring, open to the right, in the accent colour.
    const double gap = std::atan2(4.8, 6.4);
    cairo_arc(cr, 12, 12, 8, gap, 2 * M_PI - gap);
    cairo_set_source_rgb(cr, 0xb7 / 255.0, 0x94 / 255.0, 0xff / 255.0);
    cairo_set_line_width(cr, 2.8);
    cairo_stroke(cr);
    // The arrow leaving through the opening, in the text colour.
    cairo_move_to(cr, 10, 12);
    cairo_line_to(cr, 21, 12);
    cairo_move_to(cr, 17.5, 8.5);
    cairo_line_to(cr, 21, 12);
    cairo_line_to(cr, 17.5, 15.5);
    cairo_set_source_rgb(cr, 0xf5 / 255.0, 0xf1 / 255.0, 0xff / 255.0);
    cairo_set_line_width(cr, 2.2);
    cairo_stroke(cr);
    cairo_destroy(cr);

    cairo_surface_flush(surface);
    Icon icon{.width = static_cast<std::uint32_t>(size), .height = static_cast<std::uint32_t>(size)};
    icon.rgba.resize(std::size_t(size) * size * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Cairo keeps native-endian premultiplied ARGB; icons are straight RGBA.
            std::uint32_t pixel;
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            const std::uint8_t a = pixel >> 24;
            auto straight = [a](std::uint32_t c) { return static_cast<std::uint8_t>(a ? (c * 255 + a / 2) / a : 0); };
            std::uint8_t* out = &icon.rgba[(std::size_t(y) * size + x) * 4];
            out[0] = straight((pixel >> 16) & 0xff);
            out[1] = straight((pixel >> 8) & 0xff);
            out[2] = straight(pixel & 0xff);
            out[3] = a;
        }
    }
    cairo_surface_destroy(surface);
    return icon;
}

} // namespace pelvaro::app
