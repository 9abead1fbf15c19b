#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "core/base/clock.hpp"
#include "core/engine/game_decision.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"
#include "core/system/monitor/system_monitor.hpp"

namespace pelvaro::app {

inline constexpr std::chrono::milliseconds kLoopStartDelay{500};
inline constexpr std::chrono::milliseconds kHiddenTick{3000};
inline constexpr std::chrono::milliseconds kBenchmarkTick{1000};
inline constexpr std::chrono::milliseconds kDetectionEvery{2900};
inline constexpr std::chrono::hours kPruneEvery{24};
inline constexpr std::chrono::seconds kUpdateCheckNotBefore{10};
inline constexpr std::string_view kAutomationArea = "Automatik";

// What the loop keeps from one tick to the next, and only it.
struct LoopState {
    system::SystemMonitor monitor;
    engine::AutomationState automation;
    std::optional<system::RtssReader> fps_reader;
    base::MonoTime started{};
    base::MonoTime last_detection{};
    std::optional<base::MonoTime> last_prune;
    std::optional<base::MonoTime> last_update_check;
};

using SnapshotTaker = std::function<std::pair<system::Snapshot, std::vector<system::ProcessEntry>>(
    system::SystemMonitor& monitor, const std::vector<std::string>& game_exes)>;

// Everything a tick reads from outside App and the handle's ports.
struct TickInputs {
    const base::Clock& clock = base::system_clock();
    SnapshotTaker take_snapshot = [](system::SystemMonitor& monitor, const std::vector<std::string>& exes) {
        return system::take_snapshot(monitor, exes);
    };
    // Starts the background update check without waiting for it; empty while there is none.
    std::function<void(AppHandle& handle)> start_update_check;
};

// What one tick did, for the loop's sleep and for tests.
struct TickOutcome {
    std::chrono::milliseconds sleep{0};
    bool main_shown = false;
    bool overlay_wanted = false;
    bool detected = false;
    bool pruned = false;
    bool update_check_started = false;
};

// The loop's state at its start; its start time is taken now, before the start delay.
LoopState start_loop_state(system::SystemMonitor monitor, const base::Clock& clock);

// One pass: sample, feed the windows, keep the readings in App, and now and then detect games,
// prune the log and start the update check. Nothing in it fails.
TickOutcome automation_tick(LoopState& state, const TickInputs& inputs, AppHandle& handle, App& app);

// The thread body: the start delay, then ticks for ever.
[[noreturn]] void automation_loop(AppHandle& handle, TickInputs inputs = {});

// The loop on a thread of its own for the rest of the process.
Result<void> start_automation_loop(AppHandle& handle);

} // namespace pelvaro::app
