/*
 * Registers the configured key combinations and carries out the action behind each. A press runs
 * from the callback set in apply_hotkeys through on_hotkey onto a thread of its own, where
 * hotkey_thread fetches App and run_hotkey_action performs the action and reports its error.
 * Registration is serialised by one process-wide lock, changes to the overlay settings by App's
 * settings lock. Callbacks and threads hold the handle by reference, so it must outlive them.
 */
#include "app/hotkeys/hotkey_actions.hpp"

#include <array>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/bench/benchmark_start.hpp"
#include "app/ipc/events.hpp"
#include "app/ports/main_window.hpp"
#include "app/windows/deactivation.hpp"
#include "app/windows/notifications.hpp"
#include "app/windows/overlay_window.hpp"
#include "core/base/text.hpp"
#include "core/engine/game_decision.hpp"
#include "core/engine/profile_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"

namespace pelvaro::app {

namespace {

// One per process: a save and a resume at the same moment must not interleave their
// unregistering and registering.
std::mutex& registration_lock() {
    static std::mutex lock;
    return lock;
}

// The order in which the overlay position key moves on; after the last entry it starts again.
constexpr std::array<std::string_view, 6> kAnchorCycle{"tl", "tc", "tr", "br", "bc", "bl"};

std::vector<std::string> profile_game_exes(store::Database& db) {
    std::vector<std::string> exes;
    for (auto& game : engine::list_profile_games(db))
        exes.push_back(std::move(game.exe));
    return exes;
}

// Loads, changes and stores the overlay settings as one step, then lets the window and the pages
// follow the stored record.
Result<void> change_overlay(AppHandle& handle, App& app, const std::function<void(store::Overlay&)>& change) {
    store::Settings settings;
    {
        // Covers loading, changing and storing, so two quick presses cannot both start from the
        // same record and lose one change. It is released before the window and the pages are
        // told.
        std::lock_guard lock(app.settings_lock);
        settings = store::load_settings(*app.db);
        change(settings.overlay);
        // A failed store returns here, so neither the window nor the pages follow a change that
        // was not kept.
        TRY(store::store_settings(*app.db, settings));
    }
    bool wanted = overlay_wanted(app, settings.overlay, app.latest_processes.get(), profile_game_exes(*app.db));
    show_overlay_window(handle, wanted);
    send_settings_changed(handle, settings);
    return {};
}

// Hides the window only when it is reported visible and not reported minimised; otherwise it is
// shown. A failed visibility query counts as hidden, a failed minimised query as not minimised.
void toggle_main_window(AppHandle& handle) {
    auto& windows = handle.windows();
    if (!windows.exists(kMainWindow)) {
        show_main_window(handle);
        return;
    }
    auto visible = windows.is_visible(kMainWindow);
    if (!visible || !*visible) {
        show_main_window(handle);
        return;
    }
    auto minimized = windows.is_minimized(kMainWindow);
    if (minimized && *minimized)
        show_main_window(handle);
    else
        (void)windows.hide(kMainWindow);
}

// An empty report means no profile was active, which is still a success with its own message. A
// failure shows nothing here, because run_hotkey_action notifies the user of it.
Result<void> switch_profile_off(AppHandle& handle, App& app) {
    auto report = TRY(deactivate_active_profile(handle, app));
    show_notification(handle, "Pelvaro",
                      report ? "Der vorherige Zustand ist wiederhergestellt." : "Es war kein Profil aktiv.");
    return {};
}

// Maps the action names used as keys in the stored hotkeys to their work. An unknown name does
// nothing and counts as success, so a new action needs its branch here.
Result<void> perform(AppHandle& handle, App& app, std::string_view action) {
    if (action == "window") {
        toggle_main_window(handle);
        return {};
    }
    if (action == "overlay")
        return change_overlay(handle, app, [](store::Overlay& o) { o.enabled = !o.enabled; });
    if (action == "overlayPosition")
        return change_overlay(handle, app, [](store::Overlay& o) { o.anchor = next_overlay_anchor(o.anchor); });
    if (action == "benchmark")
        return toggle_benchmark(handle, app);
    if (action == "analysis")
        return start_system_analysis(handle, app);
    if (action == "profileOff")
        return switch_profile_off(handle, app);
    return {};
}

} // namespace

// Nobody waits for the thread, so whatever the body refers to must live long enough, and an
// exception leaving the body would end the process.
void start_detached(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

// Drops the existing registrations and builds them anew from the stored settings, so a removed or
// changed combination does not linger. One refused combination is logged and noted, and the rest
// are still tried. Without App yet, nothing is touched.
void apply_hotkeys(AppHandle& handle, const ThreadStarter& start) {
    auto app = handle.state();
    if (!app)
        return;
    std::lock_guard lock(registration_lock());
    (void)handle.hotkeys().unregister_all();
    std::map<std::string, std::string> failed;
    for (const auto& [action, combination] : store::load_settings(*app->db).hotkeys) {
        // An action without keys is skipped and does not count as failed.
        if (combination.empty())
            continue;
        // The action name is copied into the callback, because the settings it comes from are gone
        // by the time a key is pressed.
        auto registered =
            handle.hotkeys().register_hotkey(combination, [&handle, action = action, start](HotkeyState state) {
                on_hotkey(handle, action, state, start);
            });
        if (!registered) {
            store::log_warn(*app->db, kHotkeyArea,
                            fmt::format("{} ist schon von einem anderen Programm belegt.", combination));
            failed[action] = std::string(kHotkeyTaken);
        }
    }
    // Replaces the whole map, so errors from an earlier round disappear. It is set before the
    // event goes out, so a page that then asks for the errors gets the new ones.
    app->failed_hotkeys.set(std::move(failed));
    send_hotkeys_applied(handle);
}

void on_hotkey(AppHandle& handle, const std::string& action, HotkeyState state, const ThreadStarter& start) {
    // The release of the keys is reported too; acting on it would run a toggle twice and undo it.
    if (state != HotkeyState::pressed)
        return;
    // The callback returns once the work is handed over, so a slow action does not hold up the
    // thread that delivers hotkeys.
    start([&handle, action] { hotkey_thread(handle, action); });
}

void hotkey_thread(AppHandle& handle, const std::string& action) {
    if (auto app = handle.state())
        run_hotkey_action(handle, *app, action);
}

// The end of the line for errors: no caller waits for a result, so the text goes to the log and to
// the user.
void run_hotkey_action(AppHandle& handle, App& app, std::string_view action) {
    if (auto done = perform(handle, app, action); !done) {
        auto text = base::format_core_error(done.error());
        store::log_warn(*app.db, kHotkeyArea, text);
        show_notification(handle, "Pelvaro", text);
    }
}

// "tr" gives "br", and "bl" at index 5 gives index 6 % 6 = 0, "tl". An unknown anchor is treated
// like "tl" and gives "tc".
std::string_view next_overlay_anchor(std::string_view anchor) {
    for (std::size_t i = 0; i < kAnchorCycle.size(); ++i)
        if (kAnchorCycle[i] == anchor)
            return kAnchorCycle[(i + 1) % kAnchorCycle.size()];
    return kAnchorCycle[1];
}

Result<void> toggle_benchmark(AppHandle& handle, App& app) {
    // A running measurement: the same keys end it, except a PresentMon capture, which is timed.
    enum class Running { none, stopped, presentmon };
    // Looking at the run and raising its stop flag happen under one lock, so the run cannot be
    // swapped in between. The flag only asks it to stop; the new measurement below starts after
    // the lock is released.
    const Running running = app.bench_run.with([](BenchRun& run) {
        if (!run)
            return Running::none;
        if (run->status.source == "presentmon")
            return Running::presentmon;
        *run->stop = true;
        return Running::stopped;
    });
    if (running == Running::presentmon)
        return base::fail(base::message_error(kPresentMonRunsItsTime));
    if (running == Running::stopped)
        return {};

    // Reached only when nothing was running. Unlike the system analysis, a benchmark needs a
    // running game that has a profile.
    auto game = find_running_profile_game(app);
    if (!game)
        return base::fail(base::message_error(kNoProfileGame));
    const auto settings = store::load_settings(*app.db);
    const std::string_view source = system::rtss_running() ? "rtss" : "analysis";
    TRY(start_benchmark(handle, game->exe, game->name, source, settings.benchmark_seconds, 0));
    show_notification(handle, "Messung läuft",
                      source == "rtss" ? "Dieselbe Tastenkombination beendet und speichert sie."
                                       : "Ohne RTSS werden keine FPS erfasst, nur Auslastung und Programme.");
    return {};
}

Result<void> start_system_analysis(AppHandle& handle, App& app) {
    // Without a running profile game the analysis still runs, under the name "System" and with no
    // program.
    auto game = find_running_profile_game(app).value_or(engine::Game{.name = "System", .exe = ""});
    TRY(start_benchmark(handle, game.exe, game.name, "analysis", kAnalysisSeconds, 0));
    // The duration is written out in this text, so it has to change together with
    // kAnalysisSeconds.
    show_notification(handle, "Systemanalyse läuft", "Das Ergebnis steht in 30 Sekunden unter Benchmarks.");
    return {};
}

void pause_hotkeys(AppHandle& handle, bool pause) {
    if (pause) {
        std::lock_guard lock(registration_lock());
        (void)handle.hotkeys().unregister_all();
    } else {
        // Called without the lock, since apply_hotkeys takes it itself and a std::mutex cannot be
        // locked twice by one thread. Resuming reads the settings again, so combinations saved
        // during the pause take effect.
        apply_hotkeys(handle);
    }
}

// Keyed by action, as of the last apply_hotkeys; an action that is absent was registered or has no
// keys. Pausing leaves the map as it was.
std::map<std::string, std::string> hotkey_errors(App& app) {
    return app.failed_hotkeys.get();
}

} // namespace pelvaro::app
