/*
 * Assembles the update state for the frontend from the settings and the cached manifest, without
 * asking the server. Releases are looked up first, because the failed and left marks only mean
 * something against the available version.
 */
#include "core/update/update_info.hpp"

#include "core/base/time_text.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::update {
namespace {

std::optional<std::string> setting(store::Database& db, std::string_view key) {
    auto value = store::get_setting(db, key);
    return value ? std::move(*value) : std::nullopt;
}

} // namespace

UpdateInfo get_update_info(store::Database& db, std::string_view current_version, const base::Clock& clock) {
    store::Settings settings = store::load_settings(db);
    auto manifest = cached_manifest(db, settings.update_channel);

    UpdateInfo info{
        .current = std::string(current_version),
        .configured = !settings.update_url.empty(),
        .channel = settings.update_channel,
        .checked = setting(db, kCheckedKey),
    };
    bool left = false;
    if (manifest) {
        info.available = newest_release_above(*manifest, current_version);
        // The preferred version is viewed in a temporary string, which lives until this full
        // expression ends and so outlasts the call.
        info.previous = previous_release(*manifest, current_version, setting(db, kPreviousKey));
        info.history = manifest->releases;
    }
    if (info.available) {
        // An absent setting never equals a version. As the mark names one version, it lapses by
        // itself: a mark for 1.3.0 no longer counts once 1.4.0 is available.
        info.failed = setting(db, kFailedKey) == info.available->version;
        left = setting(db, kLeftKey) == info.available->version;
    }
    // Both texts are local RFC 3339 times, so comparing the text compares the times.
    auto snooze = setting(db, kSnoozeKey);
    // A failed or left release counts as snoozed whatever the time; the snooze time itself is not
    // tied to a version.
    info.snoozed = info.failed || left || (snooze && *snooze > base::now_rfc3339(clock));
    return info;
}

base::json::Value update_info_to_json(const UpdateInfo& info) {
    return base::json::write_record([&](auto& field) {
        field("current", info.current);
        field("configured", info.configured);
        field("channel", info.channel);
        field("checked", info.checked);
        field("available", info.available);
        field("snoozed", info.snoozed);
        field("failed", info.failed);
        field("previous", info.previous);
        field("history", info.history);
    });
}

} // namespace pelvaro::update
