#pragma once

// The shell's ports for the test host: no display, everything recorded, safe from any thread.
// Windows stand for the pages that poll their events under a label.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/app_handle.hpp"
#include "core/base/json.hpp"

namespace pelvaro::host {

using app::Result;
using base::json::Value;

struct HostEvent {
    std::uint64_t seq = 0; // counts over all labels and never restarts, so a reset loses no page's place
    std::string name;
    std::string payload; // compact JSON
};

class HostWindows final : public app::Windows {
public:
    HostWindows() { windows_["main"] = Window{}; } // the configured main window, hidden

    // No events waiting, no operations recorded and no windows but main, which stays as it is.
    void reset();
    // A page that polls under this label makes its window exist.
    void page_seen(std::string_view label);
    // The events of this label after `after`, waiting up to `wait` for the first.
    std::vector<HostEvent> events_after(std::string_view label, std::uint64_t after, std::chrono::milliseconds wait);
    Value state() const;

    bool exists(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> unminimize(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) override;
    Result<bool> is_minimized(std::string_view label) override;
    Result<void> create(const app::WindowOptions& options) override;
    Result<void> close(std::string_view label) override;
    Result<void> set_title(std::string_view label, std::string_view title) override;
    Result<std::optional<app::Monitor>> primary_monitor() override;
    Result<void> move_to(std::string_view label, std::int32_t x, std::int32_t y) override;
    Result<void> request_close(std::string_view label) override;
    Result<void> minimize(std::string_view label) override;
    Result<void> toggle_maximize(std::string_view label) override;
    Result<bool> is_maximized(std::string_view label) override;
    Result<void> start_dragging(std::string_view label) override;
    Result<void> start_resize_dragging(std::string_view label, app::ResizeEdge edge) override;
    Result<std::vector<app::Monitor>> monitors() override;
    Result<void> set_size(std::string_view label, std::uint32_t width, std::uint32_t height) override;
    Result<void> set_ignore_mouse(std::string_view label, bool ignore) override;
    Result<void> destroy(std::string_view label) override;
    Result<void> set_event_handler(app::WindowEventHandler handler) override;
    Result<void> emit(std::string_view label, std::string_view event, std::string_view payload_json) override;

private:
    struct Window {
        bool visible = false;
        bool minimized = false;
        bool maximized = false;
        bool focused = false;
        bool click_through = false;
        std::string title;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::vector<std::string> operations; // what the page or the program asked of it
    };

    template <class F> Result<void> change(std::string_view label, std::string_view operation, F f);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, Window, std::less<>> windows_;
    std::map<std::string, std::deque<HostEvent>, std::less<>> events_;
    std::uint64_t next_seq_ = 0;
    app::WindowEventHandler handler_;
};

class HostTray final : public app::Tray {
public:
    Result<void> create(app::TrayIconOptions options) override;
    bool exists(std::string_view id) override;
    Result<void> set_menu(std::string_view id, std::vector<app::TrayMenuItem> items) override;
    Result<void> set_tooltip(std::string_view id, std::string_view text) override;
    Value state() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> tooltips_; // icon id to tooltip
};

class HostNotify final : public app::Notify {
public:
    Result<void> show(std::string_view title, std::string_view body) override;
    void reset();
    Value state() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> shown_;
};

// File dialogs answer from a queue the tests fill; an empty queue is a cancelled dialog.
class HostDialogs final : public app::Dialogs {
public:
    app::DialogChoice open_file(const app::FileFilter& filter) override;
    app::DialogChoice save_file(const app::FileFilter& filter, std::string_view default_name) override;
    // The queued answers up to the first cancelled one (taken too) are the files of one dialog.
    std::vector<app::DialogChoice> open_files(const app::OpenFilesRequest& request) override;
    void queue(app::DialogChoice choice);
    void reset();
    Value state() const;

private:
    app::DialogChoice next(std::string asked);

    mutable std::mutex mutex_;
    std::deque<app::DialogChoice> answers_;
    std::vector<std::string> asked_;
};

class HostLoginAutostart final : public app::LoginAutostart {
public:
    Result<void> enable() override;
    Result<void> disable() override;
    Result<bool> is_enabled() override;

private:
    std::mutex mutex_;
    bool enabled_ = false;
};

class HostLauncher final : public app::Launcher {
public:
    Result<void> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::optional<std::filesystem::path>& working_dir) override;
    Result<void> open_folder(const std::filesystem::path& folder) override;
    Result<void> open_file(const std::filesystem::path& file) override;
    void reset();
    Value state() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The host has no main loop of its own: a posted task runs at once, one at a time; an exit is
// recorded for the tests and ends nothing.
class HostEventLoop final : public app::EventLoop {
public:
    void exit(int code) override;
    void post(std::function<void()> task) override;
    void show_start_error(std::string_view text) override;
    std::optional<app::Icon> default_window_icon() override { return std::nullopt; }
    void reset();
    Value state() const;

private:
    mutable std::mutex mutex_;
    std::recursive_mutex main_thread_;
    std::vector<int> exit_codes_;
};

} // namespace pelvaro::host
