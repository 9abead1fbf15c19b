/*
 * Samples the system in an endless loop on a detached thread, feeds the main window and the
 * overlay, and reacts to games that start or end. start_automation_loop makes the thread,
 * automation_loop owns the LoopState, and each automation_tick returns how long to sleep before
 * the next. A tick takes one snapshot and one process list for all its work; detection_step turns
 * the list into a notice at most, and carry_out acts on it. Readings for the rest of the program
 * are put into App, and opening or closing the prompt window is posted to the main thread.
 */
#include "app/loop/automation_loop.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app/commands/update_commands.hpp"
#include "app/ipc/events.hpp"
#include "app/ports/main_window.hpp"
#include "app/windows/deactivation.hpp"
#include "app/windows/notifications.hpp"
#include "app/windows/overlay_feed.hpp"
#include "app/windows/overlay_window.hpp"
#include "app/windows/prompt_window.hpp"
#include "app/windows/tray_menu.hpp"
#include "core/base/text.hpp"
#include "core/engine/activation.hpp"
#include "core/engine/plan.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::app {

namespace {

using std::chrono::milliseconds;

// Builds a fresh plan for the noticed profile and runs only the steps select_auto_steps picks from
// it. A failure at any stage is logged, and shown if the settings ask for it.
void automatic_activation(AppHandle& handle, App& app, const engine::ActivateNotice& notice,
                          const store::Settings& settings) {
    auto& db = *app.db;
    // TRY returns from the enclosing function; inside this lambda the first error therefore lands
    // in `activated` and the code below still runs.
    auto activated = [&]() -> Result<engine::SessionReport> {
        auto profile = TRY(engine::get_profile(db, notice.profile_id));
        auto plan = TRY(engine::build_plan(*app.engine, db, profile));
        auto keys = engine::select_auto_steps(plan.items);
        // Counts only admin items that would change something, so the log line does not mention
        // items in any other state.
        auto admin = std::count_if(plan.items.begin(), plan.items.end(), [](const engine::PlanItem& item) {
            return item.admin && item.state == engine::PlanItemState::change;
        });
        if (admin > 0)
            store::log_info(db, kAutomationArea, fmt::format("{} Maßnahme(n) mit Adminrechten ausgelassen.", admin));
        return engine::run_activation(*app.engine, db, notice.profile_id, plan.fingerprint, keys, "Automatisch");
    }();
    if (activated) {
        if (settings.notify_game) {
            // A report of five items, two of them with another status than "applied", is announced
            // as three changes.
            auto applied = std::count_if(activated->items.begin(), activated->items.end(),
                                         [](const engine::SessionItem& item) { return item.status == "applied"; });
            show_notification(handle, fmt::format("„{}“ ist aktiv", activated->session.profile_name),
                              fmt::format("{} wurde gestartet. {} Änderungen ausgeführt.", notice.game, applied));
        }
    } else {
        auto text = base::format_core_error(activated.error());
        store::log_error(db, kAutomationArea, text);
        if (settings.notify_errors)
            show_notification(handle, "Profil nicht aktiviert", text);
    }
    // Reached after success and failure alike, so both are refreshed whatever the attempt came to.
    send_session_changed(handle);
    refresh_tray(handle);
}

// The final branch takes every remaining kind of notice. A kind added to GameNotice without a
// branch of its own would trigger a restore.
void carry_out(AppHandle& handle, App& app, const engine::GameNotice& notice) {
    auto& db = *app.db;
    auto settings = store::load_settings(db); // the notification switches as they are now
    if (auto ask = std::get_if<engine::AskNotice>(&notice)) {
        store::log_info(db, kAutomationArea, fmt::format("{} erkannt, Nachfrage angezeigt.", ask->game));
        // Stored before the window is requested, so the prompt is already there when the main
        // thread opens it.
        app.pending_prompt.set(engine::notice_to_json(notice));
        handle.event_loop().post([&handle] { open_prompt_window(handle); });
    } else if (auto activate = std::get_if<engine::ActivateNotice>(&notice)) {
        automatic_activation(handle, app, *activate, settings);
    } else if (auto info = std::get_if<engine::InfoNotice>(&notice)) {
        store::log_info(db, kAutomationArea, fmt::format("{} gestartet, „{}“ bleibt aktiv.", info->game, info->active));
        if (settings.notify_game)
            show_notification(handle, fmt::format("{} erkannt", info->game),
                              fmt::format("„{}“ bleibt aktiv, weil noch ein zugehöriges Spiel läuft.", info->active));
    } else {
        store::log_info(db, kAutomationArea, "Spiel beendet, stelle den vorherigen Zustand wieder her.");
        restore_with_report(handle, app);
    }
}

// A prompt whose game has ended is no longer a question.
void withdraw_stale_prompt(AppHandle& handle, App& app, const std::set<std::string>& running) {
    // Decides and clears within one access to the pending prompt; the window is closed only if
    // this call removed it.
    bool withdrawn = app.pending_prompt.with([&](std::optional<base::json::Value>& pending) {
        if (!pending || !pending->is_object())
            return false;
        auto exe = pending->find("exe");
        // A prompt without a readable exe name is kept, since there is nothing to compare with the
        // running games.
        if (exe == pending->end() || !exe->is_string() || running.contains(exe->get<std::string>()))
            return false;
        pending.reset();
        return true;
    });
    if (withdrawn)
        handle.event_loop().post([&handle] { close_prompt_window(handle); });
}

// base::ascii_lower(name) == lower, without building the lowered text.
bool lowers_to(std::string_view name, std::string_view lower) {
    // `lower` must already be lower case: "Game.exe" matches "game.exe", but no name matches a
    // `lower` of "Game.exe". Only A to Z are folded; other bytes must be equal.
    return name.size() == lower.size() && std::ranges::equal(name, lower, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

void detection_step(AppHandle& handle, App& app, const store::Settings& settings,
                    const std::vector<engine::Profile>& profiles, const std::vector<system::ProcessEntry>& processes,
                    LoopState& state, const base::Clock& clock) {
    auto& db = *app.db;
    // Stands before the switch below, so places are learnt even while game detection is off.
    engine::learn_program_places(db, *app.engine, profiles, processes);
    if (!settings.game_detection)
        return;
    // Only these names are ever looked up: the profiles' games, those handled already and the
    // pending prompt's. Lower-casing every process name of the table each time cost more than the rest.
    std::set<std::string> wanted = state.automation.handled;
    for (const auto& profile : profiles)
        for (const auto& game : profile.games)
            wanted.insert(base::to_lower(game.exe));
    // Without this name, a prompt whose profile no longer lists the game would look stale and be
    // withdrawn while the game still runs.
    app.pending_prompt.with([&](const std::optional<base::json::Value>& pending) {
        if (!pending || !pending->is_object())
            return;
        if (auto exe = pending->find("exe"); exe != pending->end() && exe->is_string())
            wanted.insert(exe->get<std::string>());
    });
    // Holds the spelling from `wanted`, once per name: processes "A.EXE" and "a.exe" with "a.exe"
    // wanted give just "a.exe".
    std::set<std::string> running;
    for (const auto& p : processes)
        for (const auto& name : wanted)
            if (lowers_to(p.name, name))
                running.insert(name);
    std::optional<engine::ActiveProfile> active;
    // The first test covers a failed lookup, the second a lookup that found no session. Either way
    // `active` stays empty.
    if (auto session = engine::active_session(db); session && *session)
        active = engine::ActiveProfile{(*session)->profile_id, (*session)->profile_name};
    auto muted = engine::list_muted_prompts(db).value_or(engine::MutedPairs{});
    // Wall-clock time since the epoch, unlike the monotonic times that space out the steps of a
    // tick.
    auto now_ms = std::chrono::duration_cast<milliseconds>(clock.wall_now().time_since_epoch()).count();
    if (auto notice = engine::decide_game_action(state.automation, now_ms, running, profiles, active, muted))
        carry_out(handle, app, *notice);
    // Runs with or without a notice, and after it, so a prompt set just now is judged by the same
    // list of running games.
    withdraw_stale_prompt(handle, app, running);
}

} // namespace

LoopState start_loop_state(system::SystemMonitor monitor, const base::Clock& clock) {
    LoopState state{.monitor = std::move(monitor)};
    state.started = clock.mono_now();
    // Counting from the start keeps detection out of the first tick, about 500 ms in. If the loop
    // then sleeps 3000 ms, the second tick is past the 2900 ms limit and detects.
    state.last_detection = state.started;
    return state;
}

TickOutcome automation_tick(LoopState& state, const TickInputs& inputs, AppHandle& handle, App& app) {
    TickOutcome out;
    auto& db = *app.db;
    const auto& clock = inputs.clock;
    // Settings and profiles are read anew on each tick, so a change takes hold at the next one
    // without a signal to this thread.
    auto settings = store::load_settings(db);
    auto profiles = engine::load_profiles(db).value_or(std::vector<engine::Profile>{});
    std::vector<std::string> game_exes;
    for (const auto& profile : profiles)
        for (const auto& game : profile.games)
            game_exes.push_back(game.exe);

    auto [snapshot, processes] = inputs.take_snapshot(state.monitor, game_exes);

    out.main_shown = handle.windows().shown(kMainWindow);
    if (out.main_shown)
        send_snapshot(handle, snapshot);

    out.overlay_wanted = overlay_wanted(app, settings.overlay, processes, game_exes);
    show_overlay_window(handle, out.overlay_wanted);
    if (out.overlay_wanted) {
        std::optional<system::FrameRateReading> fps;
        const auto& items = settings.overlay.items;
        // The frame rate is read only when the overlay lists one of these two items; otherwise
        // `fps` stays empty.
        if (std::ranges::find(items, "fps") != items.end() || std::ranges::find(items, "frametime") != items.end())
            fps = system::read_overlay_fps(state.fps_reader, processes, game_exes);
        publish_overlay_data(handle, app, snapshot, fps);
    }
    app.latest_snapshot.set(snapshot);

    // Timed on the monotonic clock: a slow tick delays the step, never skips it.
    if (clock.mono_now() - state.last_detection >= kDetectionEvery) {
        // Set to the present time rather than advanced by the interval, so steps missed during a
        // long tick are not made up for. With ticks 1000 ms apart, every third one detects.
        state.last_detection = clock.mono_now();
        out.detected = true;
        detection_step(handle, app, settings, profiles, processes, state, clock);
    }
    // The list is moved away here, so it must stay below its last reader, the detection step.
    app.latest_processes.set(std::move(processes));

    auto now = clock.mono_now();
    // An empty `last_prune` makes the first tick prune. The time is noted beforehand and the
    // result ignored, so a failed prune also waits for the next period.
    if (!state.last_prune || now - *state.last_prune > kPruneEvery) {
        state.last_prune = now;
        out.pruned = true;
        (void)store::prune_log(db, settings.log_retention_days);
    }

    // The check runs on a thread of its own: a slow server must not hold up the ticks.
    if (inputs.start_update_check && settings.update_auto_check && !settings.update_url.empty() &&
        (!state.last_update_check ||
         now - *state.last_update_check > std::chrono::hours(settings.update_interval_hours)) &&
        now - state.started > kUpdateCheckNotBefore) {
        // Noted when the check starts, not when it ends, so a slow or failed check is not started
        // again before the interval has passed.
        state.last_update_check = now;
        out.update_check_started = true;
        inputs.start_update_check(handle);
    }

    // The overlay and a benchmark can only shorten the sleep. With a monitor interval of 2000 ms
    // and the window shown, an overlay interval of 500 ms gives 500, and a run without overlay
    // gives 1000.
    auto interval = milliseconds(settings.monitor_interval_ms);
    // A run samples the snapshots kept here, so while one runs the loop never sleeps longer than a second.
    auto sleep = out.main_shown || benchmark_running(app) ? interval : milliseconds(kHiddenTick);
    if (out.overlay_wanted)
        sleep = std::min(sleep, milliseconds(settings.overlay.interval_ms));
    if (benchmark_running(app)) // read again: a run may have begun meanwhile
        sleep = std::min(sleep, milliseconds(kBenchmarkTick));
    out.sleep = sleep;
    return out;
}

void automation_loop(AppHandle& handle, TickInputs inputs) {
    auto state = start_loop_state(system::open_system_monitor(), inputs.clock);
    inputs.clock.sleep_for(kLoopStartDelay);
    for (;;) {
        // The shared pointer keeps App alive for the whole tick. Until the start-up step has
        // provided one, the loop just looks again every 3000 ms.
        auto app = handle.state();
        auto sleep = app ? automation_tick(state, inputs, handle, *app).sleep : milliseconds(kHiddenTick);
        inputs.clock.sleep_for(sleep);
    }
}

Result<void> start_automation_loop(AppHandle& handle) {
    try {
        TickInputs inputs;
        // A build without an update key has no background check to start.
        if (UpdateBuild{}.has_key())
            inputs.start_update_check = start_update_check_thread;
        // The detached thread keeps a reference to the handle, which must therefore live as long
        // as the process.
        std::thread([&handle, inputs = std::move(inputs)]() mutable {
            automation_loop(handle, std::move(inputs));
        }).detach();
    } catch (const std::system_error& e) {
        // std::thread throws std::system_error when no thread can be started; callers get it as an
        // ordinary error instead.
        return base::fail(
            base::message_error(fmt::format("Die Automatik konnte nicht gestartet werden ({}).", e.what())));
    }
    return {};
}

} // namespace pelvaro::app
