#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/bench/benchmark_start.hpp"
#include "app/ipc/dispatcher.hpp"
#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "core/engine/profile.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kHotkeyTaken = "Von einem anderen Programm oder Windows belegt";
inline constexpr std::string_view kHotkeyArea = "Tastenkürzel";
inline constexpr std::string_view kNoProfileGame = "Es läuft kein Spiel aus deinen Profilen.";
inline constexpr std::string_view kPresentMonRunsItsTime =
    "Eine PresentMon-Messung endet erst nach der eingestellten Dauer.";
inline constexpr std::uint32_t kAnalysisSeconds = 30;

// Runs a key press's action off the backend's thread; tests hand in one they can wait for.
using ThreadStarter = std::function<void(std::function<void()> body)>;
void start_detached(std::function<void()> body);

// Replaces every registration with the stored map's, in the map's order, and records the
// combinations that could not be had. Serialised across the process.
void apply_hotkeys(AppHandle& handle, const ThreadStarter& start = start_detached);

// The handler of one registered combination: a press starts the action on a thread of its own.
void on_hotkey(AppHandle& handle, const std::string& action, HotkeyState state, const ThreadStarter& start);
void hotkey_thread(AppHandle& handle, const std::string& action);
void run_hotkey_action(AppHandle& handle, App& app, std::string_view action);

// The anchor after this one, clockwise from the top left; an unknown one counts as "tl".
std::string_view next_overlay_anchor(std::string_view anchor);

// Starts a measurement of the running profile game, or stops and saves the one that runs.
Result<void> toggle_benchmark(AppHandle& handle, App& app);
// A 30 s analysis of the running profile game, or of the system when none runs.
Result<void> start_system_analysis(AppHandle& handle, App& app);

// The bodies of pause_hotkeys and hotkey_errors.
void pause_hotkeys(AppHandle& handle, bool pause);
std::map<std::string, std::string> hotkey_errors(App& app);

} // namespace pelvaro::app
