#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/event_loop.hpp"
#include "app/ports/shell_builder.hpp"
#include "app/shell/gtk/dbus_notify.hpp"
#include "app/shell/gtk/gtk_dialogs.hpp"
#include "app/shell/gtk/gtk_tray.hpp"
#include "app/shell/gtk/gtk_windows.hpp"
#include "app/shell/gtk/instance_guard.hpp"
#include "app/shell/gtk/ipc_scheme.hpp"
#include "app/shell/gtk/shell_launcher.hpp"
#include "app/shell/gtk/xdg_autostart.hpp"

namespace pelvaro::app {

// The shell on GTK 3 and WebKitGTK: the builder the start-up assembles, then the event loop of
// the process. run() never returns once the loop is up; the process ends inside it.
class GtkShell final : public ShellBuilder, public EventLoop {
public:
    explicit GtkShell(SelfInfo& self);
    ~GtkShell() override;

    void add_single_instance(SecondInstanceHandler on_second_instance) override;
    void add_file_dialogs() override;
    void add_global_shortcuts() override;
    void add_notifications() override;
    void add_window_state(WindowStateOptions options) override;
    void add_login_autostart(std::vector<std::string> arguments) override;
    void on_setup(SetupHook hook) override;
    void on_ipc(IpcHandler handler) override;
    void on_exit(ExitHook hook) override;
    Result<void> run(std::shared_ptr<const AppContext> context) override;
    void show_start_error(std::string_view text) override;

    void exit(int code) override;
    void post(std::function<void()> task) override;
    std::optional<Icon> default_window_icon() override;

private:
    Result<void> take_single_instance(const AppContext& context);
    [[noreturn]] void end_process(int code);
    // SIGTERM and SIGINT end the program: a normal quit, or with the start-error box open, code 1.
    void watch_quit_signals();
    static gboolean on_quit_signal(gpointer shell);

    SelfInfo& self_;
    std::optional<SecondInstanceHandler> on_second_instance_;
    std::optional<WindowStateOptions> window_state_;
    std::vector<std::string> autostart_arguments_;
    SetupHook setup_;
    std::optional<IpcHandler> ipc_handler_;
    ExitHook exit_hook_;

    std::shared_ptr<const AppContext> context_;
    std::unique_ptr<IpcScheme> ipc_;
    std::optional<InstanceGuard> guard_;
    std::unique_ptr<GtkWindows> windows_;
    GtkTray tray_;
    std::unique_ptr<DbusNotify> notify_;
    std::unique_ptr<Hotkeys> hotkeys_; // refuses every combination where X11 cannot grab keys
    GtkDialogs dialogs_;
    std::unique_ptr<XdgAutostart> autostart_;
    ShellLauncher launcher_;
    std::unique_ptr<AppHandle> handle_;
    bool quit_signals_watched_ = false;
    GtkWidget* start_error_box_ = nullptr; // while the start-error box waits for the user
    std::atomic<bool> exit_requested_{false};
    std::atomic<int> exit_code_{0};
};

// The web context of every window: the app's own scheme with the embedded frontend and the
// ipc scheme, the webview's data in the per-user folders of the identifier.
WebKitWebContext* new_web_context(const AppContext& context, IpcScheme& ipc);

// The product mark drawn at the given size, for the window and tray icons.
Icon product_mark_icon(int size);

} // namespace pelvaro::app
