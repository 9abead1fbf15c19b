/*
 * Carries news from the program to its pages. The typed senders each pair an event name with a
 * payload in JSON and pass both to send_event, which hands the text to the windows that exist at
 * that moment. No event is kept for later, so a window opened afterwards does not get the earlier
 * ones from here.
 */
#include "app/ipc/events.hpp"

namespace pelvaro::app {

using base::json::Value;

void send_event(AppHandle& handle, std::string_view name, const Value& payload) {
    auto& windows = handle.windows();
    // Written once before the loop, so every window gets the same text.
    const std::string text = base::json::write_compact(payload);
    for (std::string_view label : kWindowLabels) {
        // Compares the text of the name, so an event sent through WindowEvents under
        // "overlay-data" is held to the same rule.
        if (name == event::kOverlayData && label != kOverlayWindow)
            continue;
        // The window may close between the check and the emit, so the check cannot rule out a
        // failure, and the result is dropped on purpose.
        if (windows.exists(label))
            (void)windows.emit(label, name, text);
    }
}

void send_settings_changed(AppHandle& handle, const store::Settings& settings) {
    send_event(handle, event::kSettingsChanged, store::write_json(settings));
}

// The null payload says that the session changed, not how; a page that needs details has to ask
// for them.
void send_session_changed(AppHandle& handle) {
    send_event(handle, event::kSessionChanged, Value(nullptr));
}

void send_snapshot(AppHandle& handle, const system::Snapshot& snapshot) {
    send_event(handle, event::kSnapshot, system::write_json(snapshot));
}

void send_overlay_data(AppHandle& handle, const Value& overlay_payload) {
    send_event(handle, event::kOverlayData, overlay_payload);
}

void send_hotkeys_applied(AppHandle& handle) {
    send_event(handle, event::kHotkeysApplied, Value(nullptr));
}

void send_bench_status(AppHandle& handle, const Value& status) {
    send_event(handle, event::kBenchStatus, status);
}

void send_bench_done(AppHandle& handle, const Value& benchmark) {
    send_event(handle, event::kBenchDone, benchmark);
}

// The payload is a bare JSON string, not an object, built from a copy of the view's text.
void send_bench_error(AppHandle& handle, std::string_view error_text) {
    send_event(handle, event::kBenchError, Value(std::string(error_text)));
}

void send_update_info(AppHandle& handle, const update::UpdateInfo& info) {
    send_event(handle, event::kUpdateInfo, update::update_info_to_json(info));
}

void send_update_progress(AppHandle& handle, const update::DownloadProgress& progress) {
    send_event(handle, event::kUpdateProgress, update::write_json(progress));
}

// The same payload type as for updates; only the event name tells a page which kind of download is
// progressing.
void send_tool_progress(AppHandle& handle, const update::DownloadProgress& progress) {
    send_event(handle, event::kToolProgress, update::write_json(progress));
}

// Sends the id alone, without the profile's contents.
void send_review_profile(AppHandle& handle, std::string_view profile_id) {
    send_event(handle, event::kReviewProfile, Value(std::string(profile_id)));
}

void send_restore_report(AppHandle& handle, const engine::SessionReport& report) {
    send_event(handle, event::kRestoreReport, engine::write_json(report));
}

void send_confirm_quit(AppHandle& handle) {
    send_event(handle, event::kConfirmQuit, Value(nullptr));
}

} // namespace pelvaro::app
