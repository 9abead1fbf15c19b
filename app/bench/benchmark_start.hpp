#pragma once

// The one way a benchmark run begins: the checks under the lock of App.bench_run, PresentMon
// started elevated for its own capture, then the run's thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "core/engine/profile.hpp"

namespace pelvaro::app {

inline constexpr std::uint32_t kMinBenchSeconds = 10;
inline constexpr std::uint32_t kMaxBenchSeconds = 3600;
inline constexpr std::uint32_t kMaxBenchDelay = 600;
inline constexpr std::string_view kCaptureFolder = "messung";
inline constexpr std::string_view kPresentMonPlace = R"(NVIDIA Corporation\FrameViewSDK\bin\PresentMon_x64.exe)";

inline constexpr std::string_view kRunAlreadyActive = "Es läuft bereits eine Messung.";

// Checks the request in a fixed order, starts PresentMon for "presentmon" and the run's thread.
// Returns once the thread exists; after a refusal App.bench_run stays idle.
Result<void> start_benchmark(AppHandle& handle, std::string_view exe, std::string_view game, std::string_view source,
                             std::uint32_t seconds, std::uint32_t delay);

// PresentMon_x64.exe below the machine's ProgramFiles, as a Windows path, when it is there.
std::optional<std::string> find_presentmon();

// The first game of the stored profiles (profile order, then game order) among the latest processes.
std::optional<engine::Game> find_running_profile_game(App& app);

// The parameter line PresentMon gets: the process, the capture file, the delay and the timed seconds.
std::string presentmon_parameters(std::string_view exe, const std::filesystem::path& capture, std::uint32_t delay,
                                  std::uint32_t seconds);

} // namespace pelvaro::app
