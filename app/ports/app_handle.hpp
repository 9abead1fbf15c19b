#pragma once

#include <memory>
#include <mutex>

#include "app/ports/dialogs.hpp"
#include "app/ports/event_loop.hpp"
#include "app/ports/hotkeys.hpp"
#include "app/ports/launcher.hpp"
#include "app/ports/login_autostart.hpp"
#include "app/ports/notify.hpp"
#include "app/ports/self_info.hpp"
#include "app/ports/tray.hpp"
#include "app/ports/windows.hpp"

namespace pelvaro::app {

struct App;

// The backend's ports; they outlive the handle.
struct Ports {
    Windows& windows;
    Tray& tray;
    Notify& notify;
    Hotkeys& hotkeys;
    Dialogs& dialogs;
    LoginAutostart& login_autostart;
    Launcher& launcher;
    SelfInfo& self_info;
    EventLoop& event_loop;
};

// What handlers, commands and threads hold: the ports and, once the start-up step has put it
// there, the one App. It is never replaced.
class AppHandle {
public:
    explicit AppHandle(Ports ports) : ports_(ports) {}

    Windows& windows() const { return ports_.windows; }
    Tray& tray() const { return ports_.tray; }
    Notify& notify() const { return ports_.notify; }
    Hotkeys& hotkeys() const { return ports_.hotkeys; }
    Dialogs& dialogs() const { return ports_.dialogs; }
    LoginAutostart& login_autostart() const { return ports_.login_autostart; }
    Launcher& launcher() const { return ports_.launcher; }
    SelfInfo& self_info() const { return ports_.self_info; }
    EventLoop& event_loop() const { return ports_.event_loop; }

    // False when an App is already managed; the first one stays.
    bool manage(std::shared_ptr<App> app) {
        std::lock_guard lock(mutex_);
        if (app_)
            return false;
        app_ = std::move(app);
        return true;
    }

    // None before the start-up step has built it.
    std::shared_ptr<App> state() const {
        std::lock_guard lock(mutex_);
        return app_;
    }

private:
    Ports ports_;
    mutable std::mutex mutex_;
    std::shared_ptr<App> app_;
};

} // namespace pelvaro::app
