/*
 * Plays the desktop for a program that runs without a display: window, tray, notification, dialog
 * and launcher calls change in-memory records in place of real ones. Calls from the program write
 * these records, the state methods turn them into JSON for the tests, and the reset methods empty
 * them between tests. Events travel the other way: emit queues them per label and wakes the
 * pollers blocked in events_after. Dialog answers have to be queued before the dialog is opened,
 * since opening one does not wait. Each class guards its own state with its own non-recursive
 * mutex, so a method holding it must not call another that locks it.
 */
#include "tests/host/host_ports.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace pelvaro::host {

namespace {

// Enough for any test; a page that stops polling cannot make the host grow without end.
constexpr std::size_t kKeptEvents = 512;

base::CoreError no_window(std::string_view label) {
    return base::message_error(fmt::format("Das Fenster „{}“ gibt es nicht.", label));
}

} // namespace

// The copy of main has to be taken before the map is cleared. Title, size, position, focus and
// click_through survive in it. If main was closed, a default window takes its place. The event
// handler and next_seq_ are left alone.
void HostWindows::reset() {
    std::lock_guard lock(mutex_);
    // Main stays as start-up made it, shown again as a fresh start shows it.
    Window main = windows_.contains("main") ? windows_["main"] : Window{};
    main.operations.clear();
    main.visible = true;
    main.minimized = false;
    main.maximized = false;
    windows_.clear();
    windows_["main"] = std::move(main);
    events_.clear();
}

void HostWindows::page_seen(std::string_view label) {
    std::lock_guard lock(mutex_);
    // Only a missing window is added, so a poll does not show a hidden one again. A closed label
    // comes back as a visible window with default fields once its page polls.
    if (!windows_.contains(label))
        windows_[std::string(label)] = Window{.visible = true};
}

// Events are copied out and stay queued, so the caller moves on by passing the last seq it saw:
// with 4, 7 and 9 queued, after = 4 gives 7 and 9, and asking again with 4 gives them again.
std::vector<HostEvent> HostWindows::events_after(std::string_view label, std::uint64_t after,
                                                 std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Runs with the lock held and looks the queue up afresh on each call, because a reset during
    // the wait can remove it from the map.
    auto pending = [&] {
        std::vector<HostEvent> found;
        if (auto it = events_.find(label); it != events_.end())
            for (const HostEvent& event : it->second)
                if (event.seq > after)
                    found.push_back(event);
        return found;
    };
    std::vector<HostEvent> found;
    // The condition is tested before the first sleep, so events already waiting are returned at
    // once. The lock is released while sleeping. An event for another label also wakes this
    // thread, which then finds nothing and sleeps on. On timeout the list stays empty.
    arrived_.wait_for(lock, wait, [&] {
        found = pending();
        return !found.empty();
    });
    return found;
}

Value HostWindows::state() const {
    std::lock_guard lock(mutex_);
    Value all = Value::object();
    for (const auto& [label, w] : windows_) {
        all[label] = {
            {"visible", w.visible},
            {"minimized", w.minimized},
            {"maximized", w.maximized},
            {"focused", w.focused},
            {"clickThrough", w.click_through},
            {"title", w.title},
            {"width", w.width},
            {"height", w.height},
            {"x", w.x},
            {"y", w.y},
            {"operations", w.operations},
        };
    }
    return all;
}

// Shared path of the calls that alter an existing window: an unknown label fails and records
// nothing, otherwise the operation is noted and then f is applied. f runs under the lock, so it
// may touch only the window it is given and not call back into this object.
template <class F> Result<void> HostWindows::change(std::string_view label, std::string_view operation, F f) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return base::fail(no_window(label));
    it->second.operations.emplace_back(operation);
    f(it->second);
    return {};
}

bool HostWindows::exists(std::string_view label) {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
}

Result<void> HostWindows::show(std::string_view label) {
    return change(label, "show", [](Window& w) { w.visible = true; });
}
Result<void> HostWindows::hide(std::string_view label) {
    return change(label, "hide", [](Window& w) { w.visible = false; });
}
Result<void> HostWindows::unminimize(std::string_view label) {
    return change(label, "unminimize", [](Window& w) { w.minimized = false; });
}
Result<void> HostWindows::focus(std::string_view label) {
    return change(label, "focus", [](Window& w) { w.focused = true; });
}

Result<bool> HostWindows::is_visible(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return base::fail(no_window(label));
    return it->second.visible;
}

Result<bool> HostWindows::is_minimized(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return base::fail(no_window(label));
    return it->second.minimized;
}

Result<void> HostWindows::create(const app::WindowOptions& options) {
    std::lock_guard lock(mutex_);
    // An existing label is reused without an error: visibility, title and click_through are
    // overwritten, while size, position and earlier operations stay.
    Window& w = windows_[options.label];
    w.visible = options.visible;
    w.title = options.title;
    w.click_through = options.click_through;
    w.operations.emplace_back("create");
    return {};
}

// Closing an unknown label succeeds. The recorded operations go with the window, but its queued
// events stay and can still be fetched.
Result<void> HostWindows::close(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end())
        windows_.erase(it);
    return {};
}

Result<void> HostWindows::set_title(std::string_view label, std::string_view title) {
    return change(label, "set_title", [&](Window& w) { w.title = title; });
}

Result<std::optional<app::Monitor>> HostWindows::primary_monitor() {
    return app::Monitor{.x = 0, .y = 0, .width = 1920, .height = 1080, .scale = 1.0};
}

Result<void> HostWindows::move_to(std::string_view label, std::int32_t x, std::int32_t y) {
    return change(label, "move_to", [&](Window& w) { w.x = x, w.y = y; });
}

Result<void> HostWindows::request_close(std::string_view label) {
    // Checks that the window exists and records the request. The lock is free again when this
    // returns, so the block below can take it.
    TRY(change(label, "request_close", [](Window&) {}));
    app::WindowEventHandler handler;
    {
        std::lock_guard lock(mutex_);
        // A copy is called, so set_event_handler may replace the handler while this one is still
        // running.
        handler = handler_;
    }
    // The program's policy may hide the window or send events: it runs without the lock.
    auto answer = handler ? handler(label, app::WindowEvent{.kind = app::WindowEvent::Kind::close_requested})
                          : app::WindowEventAnswer::proceed;
    // Without a handler the window closes. With any other answer it stays as the handler left it.
    // If the handler already closed it, close still succeeds.
    if (answer == app::WindowEventAnswer::proceed)
        return close(label);
    return {};
}

Result<void> HostWindows::minimize(std::string_view label) {
    return change(label, "minimize", [](Window& w) { w.minimized = true; });
}
Result<void> HostWindows::toggle_maximize(std::string_view label) {
    return change(label, "toggle_maximize", [](Window& w) { w.maximized = !w.maximized; });
}

Result<bool> HostWindows::is_maximized(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return base::fail(no_window(label));
    return it->second.maximized;
}

Result<void> HostWindows::start_dragging(std::string_view label) {
    return change(label, "start_dragging", [](Window&) {});
}
Result<void> HostWindows::start_resize_dragging(std::string_view label, app::ResizeEdge edge) {
    // The edge goes into the record as its number, so value 3 is listed as "start_resize_dragging
    // 3".
    return change(label, fmt::format("start_resize_dragging {}", static_cast<int>(edge)), [](Window&) {});
}

Result<std::vector<app::Monitor>> HostWindows::monitors() {
    return std::vector<app::Monitor>{{.x = 0, .y = 0, .width = 1920, .height = 1080, .scale = 1.0}};
}

Result<void> HostWindows::set_size(std::string_view label, std::uint32_t width, std::uint32_t height) {
    return change(label, "set_size", [&](Window& w) { w.width = width, w.height = height; });
}
Result<void> HostWindows::set_ignore_mouse(std::string_view label, bool ignore) {
    return change(label, "set_ignore_mouse", [&](Window& w) { w.click_through = ignore; });
}
// Unlike request_close, this does not ask the handler.
Result<void> HostWindows::destroy(std::string_view label) {
    return close(label);
}

Result<void> HostWindows::set_event_handler(app::WindowEventHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    return {};
}

// No window needs to exist under the label; the events wait for a page that polls later.
Result<void> HostWindows::emit(std::string_view label, std::string_view event, std::string_view payload_json) {
    {
        std::lock_guard lock(mutex_);
        auto& queue = events_[std::string(label)];
        // The number is taken under the same lock as the push, so each queue stays in ascending
        // order. Labels share the counter, so one label's numbers can have gaps.
        queue.push_back({++next_seq_, std::string(event), std::string(payload_json)});
        // One event is added at a time, so dropping one is enough: the 513th pushes out the
        // oldest, and a page that had not fetched it misses it.
        if (queue.size() > kKeptEvents)
            queue.pop_front();
    }
    // Pollers of all labels wait on one condition variable, so waking just one could pick a thread
    // whose label got nothing.
    arrived_.notify_all();
    return {};
}

Result<void> HostTray::create(app::TrayIconOptions options) {
    std::lock_guard lock(mutex_);
    // Creating an id again sets its tooltip back to empty.
    tooltips_[options.id] = "";
    return {};
}

bool HostTray::exists(std::string_view id) {
    std::lock_guard lock(mutex_);
    return tooltips_.contains(id);
}

// Menus are accepted and dropped, even for an unknown id, so state shows nothing of them.
Result<void> HostTray::set_menu(std::string_view, std::vector<app::TrayMenuItem>) {
    return {};
}

Result<void> HostTray::set_tooltip(std::string_view id, std::string_view text) {
    std::lock_guard lock(mutex_);
    // An unknown id is added here, after which exists reports it.
    tooltips_[std::string(id)] = text;
    return {};
}

Value HostTray::state() const {
    std::lock_guard lock(mutex_);
    Value all = Value::object();
    for (const auto& [id, tooltip] : tooltips_)
        all[id] = {{"tooltip", tooltip}};
    return all;
}

Result<void> HostNotify::show(std::string_view title, std::string_view body) {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(title, body);
    return {};
}

void HostNotify::reset() {
    std::lock_guard lock(mutex_);
    shown_.clear();
}

Value HostNotify::state() const {
    std::lock_guard lock(mutex_);
    Value all = Value::array();
    for (const auto& [title, body] : shown_)
        all.push_back({{"title", title}, {"body", body}});
    return all;
}

app::DialogChoice HostDialogs::next(std::string asked) {
    std::lock_guard lock(mutex_);
    // The question is recorded before the queue is looked at, so a dialog that ends up cancelled
    // for want of an answer is still listed.
    asked_.push_back(std::move(asked));
    if (answers_.empty())
        return app::DialogChoice::cancelled();
    auto choice = std::move(answers_.front());
    answers_.pop_front();
    return choice;
}

app::DialogChoice HostDialogs::open_file(const app::FileFilter& filter) {
    return next(fmt::format("open {} {}", filter.name, filter.extension));
}

app::DialogChoice HostDialogs::save_file(const app::FileFilter& filter, std::string_view default_name) {
    return next(fmt::format("save {} {} {}", filter.name, filter.extension, default_name));
}

std::vector<app::DialogChoice> HostDialogs::open_files(const app::OpenFilesRequest& request) {
    // One lock covers the whole take, so a concurrent dialog cannot pick answers out of the
    // middle. next locks too and cannot be used here.
    std::lock_guard lock(mutex_);
    asked_.push_back(fmt::format("open_files {} {} {}", request.filter_name, fmt::join(request.extensions, ","),
                                 request.start_folder ? request.start_folder->string() : "-"));
    std::vector<app::DialogChoice> files;
    // With a, b, cancelled, c queued, this returns a and b and leaves c for the next dialog. An
    // empty queue gives an empty list.
    while (!answers_.empty()) {
        auto choice = std::move(answers_.front());
        answers_.pop_front();
        if (choice.kind == app::DialogChoice::Kind::cancelled)
            break;
        files.push_back(std::move(choice));
    }
    return files;
}

void HostDialogs::queue(app::DialogChoice choice) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(choice));
}

void HostDialogs::reset() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    asked_.clear();
}

Value HostDialogs::state() const {
    std::lock_guard lock(mutex_);
    return {{"asked", asked_}, {"queued", answers_.size()}};
}

Result<void> HostLoginAutostart::enable() {
    std::lock_guard lock(mutex_);
    // Only this flag changes; nothing is registered with the system.
    enabled_ = true;
    return {};
}

Result<void> HostLoginAutostart::disable() {
    std::lock_guard lock(mutex_);
    enabled_ = false;
    return {};
}

Result<bool> HostLoginAutostart::is_enabled() {
    std::lock_guard lock(mutex_);
    return enabled_;
}

// Nothing is started. Only the program path is recorded, not the arguments or the working folder.
Result<void> HostLauncher::start_program(const std::filesystem::path& program, const std::vector<std::string>&,
                                         const std::optional<std::filesystem::path>&) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("start {}", program.string()));
    return {};
}

Result<void> HostLauncher::open_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("open {}", folder.string()));
    return {};
}

Result<void> HostLauncher::open_file(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("open_file {}", file.string()));
    return {};
}

void HostLauncher::reset() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

Value HostLauncher::state() const {
    std::lock_guard lock(mutex_);
    // The list is converted to JSON before the lock is released, so a call recorded meanwhile
    // cannot disturb it.
    return calls_;
}

void HostEventLoop::exit(int code) {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
}

void HostEventLoop::post(std::function<void()> task) {
    // The task runs on the caller's thread and is finished when post returns. The mutex is
    // recursive, so a task may post another, which runs nested inside it; other threads wait their
    // turn. It is separate from mutex_, so a task can call exit without blocking itself.
    std::lock_guard lock(main_thread_);
    task();
}

// Unlike exit, this really ends the process, with status 1, and does not return.
void HostEventLoop::show_start_error(std::string_view text) {
    fmt::print(stderr, "pelvaro-test-host: Pelvaro startet nicht: {}\n", text);
    std::exit(1);
}

void HostEventLoop::reset() {
    std::lock_guard lock(mutex_);
    exit_codes_.clear();
}

Value HostEventLoop::state() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
}

} // namespace pelvaro::host
