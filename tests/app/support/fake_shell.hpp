/*
 * Stands in for the desktop shell in tests: one fake for each port, which records calls and
 * answers from public fields that a test sets beforehand. Actions of most fakes append a line to a
 * CallLog shared within one FakeShell, so the order across ports can be checked, while plain
 * queries leave no line. FakeShell owns the log, the fakes and the AppHandle over them.
 * FakeShellBuilder records how the program assembles its shell and, in run(), passes that handle
 * to the setup hook. Methods of the port interfaces take the one shell_lock().
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/ports/app_handle.hpp"
#include "app/ports/shell_builder.hpp"

namespace pelvaro::test {

using app::Result;

// The real shell runs every port call on its main thread, one at a time; the fakes take this lock
// instead, so commands and hotkeys may call them from threads of their own.
inline std::recursive_mutex& shell_lock() {
    // A static in an inline function is one object for the whole program, so all fakes share it.
    // It is recursive because FakeShellBuilder::run holds it while the setup hook calls the ports
    // on the same thread.
    static std::recursive_mutex lock;
    return lock;
}

// Every port call in order, one text each ("windows.show main"), shared by the fakes of one shell.
using CallLog = std::vector<std::string>;

inline base::CoreError fake_error(std::string_view text) {
    return base::message_error(text);
}

// Keeps a small state for each window label. Actions write their log line first and then change
// the state through change(), which fails for an unknown label; queries go through read(), which
// does not fail.
class FakeWindows final : public app::Windows {
public:
    explicit FakeWindows(CallLog& log) : log_(log) {}

    struct State {
        bool visible = false;
        bool minimized = false;
        bool focused = false;
        bool maximized = false;
    };
    // Tests may fill this directly, which adds a window without a log line or an entry in
    // windows_built. The transparent comparator allows lookups by string_view.
    std::map<std::string, State, std::less<>> windows; // label to state
    bool fail_show = false;

    bool exists(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        return windows.contains(label);
    }
    Result<void> show(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.show {}", label));
        // The log line is already written, so a test can see that showing was tried although the
        // window stays as it was.
        if (fail_show)
            return base::fail(fake_error("show failed"));
        return change(label, [](State& s) { s.visible = true; });
    }
    Result<void> hide(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.hide {}", label));
        return change(label, [](State& s) { s.visible = false; });
    }
    Result<void> unminimize(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.unminimize {}", label));
        return change(label, [](State& s) { s.minimized = false; });
    }
    // Marks this window and leaves the others alone, so several windows can count as focused at
    // once.
    Result<void> focus(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.focus {}", label));
        return change(label, [](State& s) { s.focused = true; });
    }
    // For a label without a window the answer is a successful false, not an error; is_minimized
    // and is_maximized behave the same.
    Result<bool> is_visible(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        return read(label).visible;
    }
    Result<bool> is_minimized(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        return read(label).minimized;
    }
    Result<void> create(const app::WindowOptions& options) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.create {}", options.label));
        // A failed create is logged but leaves neither a window nor an entry in windows_built.
        if (fail_create)
            return base::fail(fake_error("create failed"));
        windows_built.push_back(options);
        // Only visibility is taken over from the options; the other flags start out false. A label
        // that exists already gets a fresh state, while windows_built keeps both builds.
        windows[options.label] = State{.visible = options.visible};
        return {};
    }
    // Succeeds for a label without a window as well, unlike destroy(), which reports that as an
    // error.
    Result<void> close(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.close {}", label));
        if (auto it = windows.find(label); it != windows.end())
            windows.erase(it);
        return {};
    }
    // Neither the label is checked nor the title stored, so the log line is the only trace of the
    // call; move_to() works the same way.
    Result<void> set_title(std::string_view label, std::string_view title) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.set_title {} {}", label, title));
        return {};
    }
    // Reports no monitor until a test sets one, and is independent of the list that monitors()
    // returns.
    Result<std::optional<app::Monitor>> primary_monitor() override {
        const std::scoped_lock lock(shell_lock());
        return monitor;
    }
    Result<void> move_to(std::string_view label, std::int32_t x, std::int32_t y) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.move_to {} {} {}", label, x, y));
        return {};
    }
    // Checks that the window exists and leaves it open. The event handler is not called, so a test
    // that wants the close event has to send it itself.
    Result<void> request_close(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.request_close {}", label));
        return change(label, [](State&) {});
    }
    Result<void> minimize(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.minimize {}", label));
        return change(label, [](State& s) { s.minimized = true; });
    }
    Result<void> toggle_maximize(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.toggle_maximize {}", label));
        return change(label, [](State& s) { s.maximized = !s.maximized; });
    }
    Result<bool> is_maximized(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        return read(label).maximized;
    }
    Result<void> start_dragging(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.start_dragging {}", label));
        return change(label, [](State&) {});
    }
    Result<void> start_resize_dragging(std::string_view label, app::ResizeEdge edge) override {
        const std::scoped_lock lock(shell_lock());
        // The edge is logged as its number in the enum, so expected log lines depend on the order
        // of the ResizeEdge values.
        log_.push_back(fmt::format("windows.start_resize_dragging {} {}", label, static_cast<int>(edge)));
        return change(label, [](State&) {});
    }
    // The log line names the label and the event but not the payload, which is found in `emitted`.
    // An event counts as emitted only if fail_emit is off and the window exists; in both failures
    // the log line is there all the same.
    Result<void> emit(std::string_view label, std::string_view event, std::string_view payload_json) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.emit {} {}", label, event));
        if (fail_emit)
            return base::fail(fake_error("emit failed"));
        if (!windows.contains(label))
            return base::fail(fake_error("no such window"));
        // Copies all three texts, since the views are only good for the duration of the call.
        emitted.push_back({std::string(label), std::string(event), std::string(payload_json)});
        return {};
    }

    std::optional<app::Monitor> monitor;
    std::vector<app::Monitor> monitor_list; // what monitors() answers
    bool fail_monitors = false;
    bool fail_create = false;
    std::vector<app::WindowOptions> windows_built; // every window built, in order
    app::WindowEventHandler event_handler;

    // Answers from monitor_list and is not logged. An empty list is a successful answer; a failure
    // has to be asked for with fail_monitors.
    Result<std::vector<app::Monitor>> monitors() override {
        const std::scoped_lock lock(shell_lock());
        if (fail_monitors)
            return base::fail(fake_error("monitors failed"));
        return monitor_list;
    }
    // State has no size, so the numbers are found in the log alone; the empty change is there to
    // fail for an unknown label.
    Result<void> set_size(std::string_view label, std::uint32_t width, std::uint32_t height) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.set_size {} {} {}", label, width, height));
        return change(label, [](State&) {});
    }
    Result<void> set_ignore_mouse(std::string_view label, bool ignore) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.set_ignore_mouse {} {}", label, ignore));
        return change(label, [](State&) {});
    }
    Result<void> destroy(std::string_view label) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("windows.destroy {}", label));
        // erase returns how many entries it removed, so 0 means there was no such window and a
        // second destroy of the same label fails.
        if (windows.erase(std::string(label)) == 0)
            return base::fail(fake_error("no such window"));
        return {};
    }
    // Keeps the handler without ever calling it; tests call event_handler themselves to play a
    // window event. A second handler replaces the first.
    Result<void> set_event_handler(app::WindowEventHandler handler) override {
        const std::scoped_lock lock(shell_lock());
        event_handler = std::move(handler);
        return {};
    }

    struct Emitted {
        std::string label, event, payload;
        bool operator==(const Emitted&) const = default;
    };
    std::vector<Emitted> emitted; // events that reached a window
    bool fail_emit = false;

private:
    // Runs f on the window's state, or fails without running it if the label is unknown. It takes
    // no lock itself: the callers hold it already.
    template <class F> Result<void> change(std::string_view label, F f) {
        auto it = windows.find(label);
        if (it == windows.end())
            return base::fail(fake_error("no such window"));
        f(it->second);
        return {};
    }
    // Returns a copy, with a default State for an unknown label, which is why the queries built on
    // it answer false there.
    State read(std::string_view label) {
        auto it = windows.find(label);
        return it == windows.end() ? State{} : it->second;
    }

    // A reference, so the log has to outlive the fake.
    CallLog& log_;
};

// Keeps the options of each icon created and the last menu set. Ids are compared only in exists();
// the setters accept any id.
class FakeTray final : public app::Tray {
public:
    explicit FakeTray(CallLog& log) : log_(log) {}

    std::vector<app::TrayIconOptions> created;
    // Its text becomes the error of create(), and `created` stays unchanged, so exists() does not
    // find the icon afterwards.
    std::optional<std::string> create_error; // a real failure to create

    Result<void> create(app::TrayIconOptions options) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("tray.create {}", options.id));
        if (create_error)
            return base::fail(fake_error(*create_error));
        created.push_back(std::move(options));
        return {};
    }
    bool exists(std::string_view id) override {
        const std::scoped_lock lock(shell_lock());
        for (const auto& options : created)
            if (options.id == id)
                return true;
        return false;
    }
    std::vector<app::TrayMenuItem> menu; // the last one set
    Result<void> set_menu(std::string_view id, std::vector<app::TrayMenuItem> items) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("tray.set_menu {}", id));
        // One menu is kept for all icons, so a later call for another id overwrites it; the log
        // line tells which id was meant.
        menu = std::move(items);
        return {};
    }
    Result<void> set_tooltip(std::string_view id, std::string_view text) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("tray.set_tooltip {} {}", id, text));
        return {};
    }

private:
    CallLog& log_;
};

// Leaves its only trace in the log: title "A" and body "B" give "notify A | B".
class FakeNotify final : public app::Notify {
public:
    explicit FakeNotify(CallLog& log) : log_(log) {}
    Result<void> show(std::string_view title, std::string_view body) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("notify {} | {}", title, body));
        return {};
    }

private:
    CallLog& log_;
};

// Registrations in order; `refused` combinations fail as if another program held them.
class FakeHotkeys final : public app::Hotkeys {
public:
    explicit FakeHotkeys(CallLog& log) : log_(log) {}

    // Matched as exact text, so a combination has to be entered here in the same spelling the
    // program registers.
    std::set<std::string, std::less<>> refused;
    // Makes unregister_all() fail with the registrations still in place, so press() goes on
    // reaching their handlers.
    bool fail_unregister = false;
    std::map<std::string, app::HotkeyHandler, std::less<>> registered; // combination to handler

    Result<void> register_hotkey(std::string_view combination, app::HotkeyHandler handler) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("hotkeys.register {}", combination));
        if (refused.contains(combination))
            return base::fail(fake_error("taken"));
        // Registering a combination again replaces its handler and succeeds.
        registered[std::string(combination)] = std::move(handler);
        return {};
    }
    Result<void> unregister_all() override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back("hotkeys.unregister_all");
        if (fail_unregister)
            return base::fail(fake_error("unregister failed"));
        registered.clear();
        return {};
    }
    // As the backend reports a key: pressed, then released.
    bool press(std::string_view combination) {
        auto it = registered.find(combination);
        if (it == registered.end())
            return false;
        // Both calls run on the caller's thread, so the handler has finished with the press and
        // the release by the time press() returns true.
        it->second(app::HotkeyState::pressed);
        it->second(app::HotkeyState::released);
        return true;
    }

private:
    CallLog& log_;
};

class FakeDialogs final : public app::Dialogs {
public:
    explicit FakeDialogs(CallLog& log) : log_(log) {}

    // The reply of open_file() and save_file() alike, kept until a test changes it; by default the
    // user has cancelled.
    app::DialogChoice answer = app::DialogChoice::cancelled();

    app::DialogChoice open_file(const app::FileFilter& filter) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("dialogs.open {} {}", filter.name, filter.extension));
        return answer;
    }
    app::DialogChoice save_file(const app::FileFilter& filter, std::string_view default_name) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("dialogs.save {} {} {}", filter.name, filter.extension, default_name));
        return answer;
    }

    std::vector<app::DialogChoice> files_answer; // of open_files; empty: cancelled
    // Extensions are joined by commas and a missing start folder is written as "-": filter "Audio"
    // with mp3 and wav and no folder logs "dialogs.open_files Audio mp3,wav -".
    std::vector<app::DialogChoice> open_files(const app::OpenFilesRequest& request) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("dialogs.open_files {} {} {}", request.filter_name,
                                   fmt::join(request.extensions, ","),
                                   request.start_folder ? request.start_folder->string() : "-"));
        return files_answer;
    }

private:
    CallLog& log_;
};

// Has no log, so tests look at `enabled` instead. While `error` is set every call fails and
// `enabled` keeps its value.
class FakeLoginAutostart final : public app::LoginAutostart {
public:
    bool enabled = false;
    std::optional<std::string> error; // every call fails with this text
    Result<void> enable() override {
        const std::scoped_lock lock(shell_lock());
        if (error)
            return base::fail(fake_error(*error));
        enabled = true;
        return {};
    }
    Result<void> disable() override {
        const std::scoped_lock lock(shell_lock());
        if (error)
            return base::fail(fake_error(*error));
        enabled = false;
        return {};
    }
    Result<bool> is_enabled() override {
        const std::scoped_lock lock(shell_lock());
        if (error)
            return base::fail(fake_error(*error));
        return enabled;
    }
};

// Starts and opens nothing: each call is logged and then gets its result from outcome().
class FakeLauncher final : public app::Launcher {
public:
    explicit FakeLauncher(CallLog& log) : log_(log) {}

    // The comparison lets a test check program, arguments and working folder in one step; the log
    // line has the program alone.
    struct Started {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::optional<std::filesystem::path> working_dir;
        bool operator==(const Started&) const = default;
    };
    std::vector<Started> started;         // every start asked for, also a failing one
    std::optional<base::CoreError> error; // every call fails with this

    Result<void> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::optional<std::filesystem::path>& working_dir) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("launcher.start {}", program.string()));
        // Recorded before the outcome is known, so a start that fails is listed too.
        started.push_back({program, arguments, working_dir});
        return outcome();
    }
    Result<void> open_folder(const std::filesystem::path& folder) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("launcher.open {}", folder.string()));
        return outcome();
    }
    Result<void> open_file(const std::filesystem::path& file) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("launcher.open_file {}", file.string()));
        return outcome();
    }

private:
    // Shared by all three calls, so `error` makes them fail alike. It holds no lock of its own and
    // relies on the callers for that.
    Result<void> outcome() {
        if (error)
            return base::fail(*error);
        return {};
    }

    CallLog& log_;
};

// Describes the running program from fields that tests overwrite, and logs nothing. The defaults
// form a program with a path, no extra arguments, an empty environment and no roaming folder.
class FakeSelfInfo final : public app::SelfInfo {
public:
    std::optional<std::filesystem::path> program = std::filesystem::path("/opt/pelvaro/Pelvaro"); // none: fails
    // Independent of `program`: a test that changes the path has to change the first argument as
    // well if the two should agree.
    std::vector<std::string> argv{"/opt/pelvaro/Pelvaro"};
    std::map<std::string, std::string, std::less<>> env;
    std::optional<std::filesystem::path> roaming;

    Result<std::filesystem::path> program_path() override {
        const std::scoped_lock lock(shell_lock());
        // Fails as a missing file would, with the error for ENOENT.
        if (!program)
            return base::fail(base::io_error_from_errno(ENOENT));
        return *program;
    }
    std::vector<std::string> arguments() override {
        const std::scoped_lock lock(shell_lock());
        return argv;
    }
    // Sees only what `env` holds, never the environment of the test process, so results do not
    // depend on the machine.
    std::optional<std::string> environment(std::string_view name) override {
        const std::scoped_lock lock(shell_lock());
        auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::filesystem::path> roaming_app_data() override {
        const std::scoped_lock lock(shell_lock());
        return roaming;
    }
};

// The event loop ends nothing here: exit codes and boxes are recorded, and the calls return.
class FakeEventLoop final : public app::EventLoop {
public:
    explicit FakeEventLoop(CallLog& log) : log_(log) {}

    // Grows with each exit() call. As exit() returns here, the code behind it runs on, and a
    // second exit shows up as a second entry.
    std::vector<int> exit_codes;
    std::vector<std::string> start_errors;
    std::optional<app::Icon> icon;

    void exit(int code) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back(fmt::format("loop.exit {}", code));
        exit_codes.push_back(code);
    }
    // Runs the task on the caller's thread before returning, with no queue between. If task A
    // posts B halfway through, B is finished before A goes on.
    void post(std::function<void()> task) override {
        {
            const std::scoped_lock lock(shell_lock());
            log_.push_back("loop.post");
        }
        task(); // unlocked: a posted task may wait for other threads
    }
    void show_start_error(std::string_view text) override {
        const std::scoped_lock lock(shell_lock());
        log_.push_back("loop.start_error");
        start_errors.emplace_back(text);
    }
    std::optional<app::Icon> default_window_icon() override {
        const std::scoped_lock lock(shell_lock());
        return icon;
    }

private:
    CallLog& log_;
};

// One shell's worth of fakes and the handle over them.
struct FakeShell {
    // Has to stay the first member: members are built in the order of declaration and destroyed in
    // reverse, so the log is there for as long as the fakes that refer to it.
    CallLog log;
    FakeWindows windows{log};
    FakeTray tray{log};
    FakeNotify notify{log};
    FakeHotkeys hotkeys{log};
    FakeDialogs dialogs{log};
    FakeLoginAutostart login_autostart;
    FakeLauncher launcher{log};
    FakeSelfInfo self;
    FakeEventLoop loop{log};
    // Declared behind the fakes because it is built from them.
    app::AppHandle handle{app::Ports{windows, tray, notify, hotkeys, dialogs, login_autostart, launcher, self, loop}};

    // Entered straight into the map, so the log starts empty and windows_built does not list this
    // window.
    FakeShell() { windows.windows["main"] = {}; } // the configured main window, hidden
};

// Records how the shell was assembled; run() calls the setup hook on the fake shell.
class FakeShellBuilder final : public app::ShellBuilder {
public:
    explicit FakeShellBuilder(FakeShell& shell) : shell_(shell) {}

    // Records the assembly steps by short names in the order they were called. It is separate from
    // the log of the FakeShell, which holds the port calls.
    CallLog calls;
    // This handler, `ipc` and `exit_hook` are only stored; a test calls them to play a second
    // start, a message or the exit.
    app::SecondInstanceHandler second_instance;
    app::WindowStateOptions window_state;
    std::vector<std::string> autostart_arguments;
    app::SetupHook setup;
    app::IpcHandler ipc;
    app::ExitHook exit_hook;
    std::optional<std::string> build_error;
    bool ran = false;
    std::vector<std::string> start_errors;

    void add_single_instance(app::SecondInstanceHandler handler) override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("single_instance");
        second_instance = std::move(handler);
    }
    void add_file_dialogs() override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("file_dialogs");
    }
    void add_global_shortcuts() override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("global_shortcuts");
    }
    void add_notifications() override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("notifications");
    }
    void add_window_state(app::WindowStateOptions options) override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("window_state");
        window_state = std::move(options);
    }
    void add_login_autostart(std::vector<std::string> arguments) override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("login_autostart");
        autostart_arguments = std::move(arguments);
    }
    void on_setup(app::SetupHook hook) override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("setup");
        setup = std::move(hook);
    }
    void on_ipc(app::IpcHandler handler) override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("ipc");
        ipc = std::move(handler);
    }
    void on_exit(app::ExitHook hook) override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("exit");
        exit_hook = std::move(hook);
    }
    // Returns at once instead of blocking in an event loop, and ignores the context. The lock is
    // held while the hook runs, so port calls from other threads wait until setup is over; a hook
    // that waited for such a thread would hang.
    Result<void> run(std::shared_ptr<const app::AppContext>) override {
        const std::scoped_lock lock(shell_lock());
        calls.push_back("run");
        // The step is in `calls` already, but `ran` stays false and the setup hook is not called.
        if (build_error)
            return base::fail(fake_error(*build_error));
        ran = true;
        // The hook is optional: without on_setup() the run still succeeds.
        if (setup)
            setup(shell_.handle);
        return {};
    }
    // Kept in the builder's own list, apart from the one in FakeEventLoop, and not entered in
    // `calls`. Tests can thus tell which of the two reported an error.
    void show_start_error(std::string_view text) override {
        const std::scoped_lock lock(shell_lock());
        start_errors.emplace_back(text);
    }

private:
    // Not owned: the FakeShell has to outlive the builder, as run() hands out its handle.
    FakeShell& shell_;
};

} // namespace pelvaro::test
