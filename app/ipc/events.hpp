#pragma once

#include <array>
#include <string_view>

#include "app/ports/app_handle.hpp"
#include "core/base/json.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/settings.hpp"
#include "core/system/monitor/system_monitor.hpp"
#include "core/update/download.hpp"
#include "core/update/update_info.hpp"

namespace pelvaro::app {

// Every event the pages listen to.
namespace event {
inline constexpr std::string_view kSettingsChanged = "settings-changed";
inline constexpr std::string_view kSessionChanged = "session-changed";
inline constexpr std::string_view kSnapshot = "snapshot";
inline constexpr std::string_view kOverlayData = "overlay-data"; // the overlay window only
inline constexpr std::string_view kHotkeysApplied = "hotkeys-applied";
inline constexpr std::string_view kBenchStatus = "bench-status";
inline constexpr std::string_view kBenchDone = "bench-done";
inline constexpr std::string_view kBenchError = "bench-error";
inline constexpr std::string_view kUpdateInfo = "update-info";
inline constexpr std::string_view kUpdateProgress = "update-progress";
inline constexpr std::string_view kToolProgress = "tool-progress";
inline constexpr std::string_view kReviewProfile = "review-profile";
inline constexpr std::string_view kRestoreReport = "restore-report";
inline constexpr std::string_view kConfirmQuit = "confirm-quit";
} // namespace event

inline constexpr std::array kEventNames{
    event::kSettingsChanged, event::kSessionChanged, event::kSnapshot,      event::kOverlayData, event::kHotkeysApplied,
    event::kBenchStatus,     event::kBenchDone,      event::kBenchError,    event::kUpdateInfo,  event::kUpdateProgress,
    event::kToolProgress,    event::kReviewProfile,  event::kRestoreReport, event::kConfirmQuit,
};
static_assert(kEventNames.size() == 14);

// The windows the program ever has; an event goes to each of them that exists.
inline constexpr std::array<std::string_view, 3> kWindowLabels{"main", "overlay", "prompt"};
inline constexpr std::string_view kOverlayWindow = "overlay";

// Sends from any thread, without waiting for listeners. "overlay-data" goes to the overlay window
// only, every other event to all windows. A window that cannot take it is skipped: failing to
// tell a page never fails what the program did.
void send_event(AppHandle& handle, std::string_view name, const base::json::Value& payload);

// The events with their payloads.
void send_settings_changed(AppHandle& handle, const store::Settings& settings);
void send_session_changed(AppHandle& handle);
void send_snapshot(AppHandle& handle, const system::Snapshot& snapshot);
void send_overlay_data(AppHandle& handle, const base::json::Value& overlay_payload);
void send_hotkeys_applied(AppHandle& handle);
void send_bench_status(AppHandle& handle, const base::json::Value& status);
void send_bench_done(AppHandle& handle, const base::json::Value& benchmark);
void send_bench_error(AppHandle& handle, std::string_view error_text);
void send_update_info(AppHandle& handle, const update::UpdateInfo& info);
void send_update_progress(AppHandle& handle, const update::DownloadProgress& progress); // id: the version
void send_tool_progress(AppHandle& handle, const update::DownloadProgress& progress);   // id: the tool
void send_review_profile(AppHandle& handle, std::string_view profile_id);
void send_restore_report(AppHandle& handle, const engine::SessionReport& report);
void send_confirm_quit(AppHandle& handle);

// For the downloads of the core, which report their progress by event name.
class WindowEvents final : public update::EventSink {
public:
    explicit WindowEvents(AppHandle& handle) : handle_(handle) {}
    void emit(std::string_view event, const base::json::Value& payload) override {
        send_event(handle_, event, payload);
    }

private:
    AppHandle& handle_;
};

} // namespace pelvaro::app
