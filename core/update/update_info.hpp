#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.hpp"
#include "core/base/json.hpp"
#include "core/store/database.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::update {

// What the frontend shows of updates.
struct UpdateInfo {
    std::string current;
    bool configured = false;
    std::string channel;
    std::optional<std::string> checked;
    std::optional<Release> available;
    bool snoozed = false;
    bool failed = false;
    std::optional<Release> previous;
    std::vector<Release> history;

    bool operator==(const UpdateInfo&) const = default;
};

// Settings written by the update commands and read here.
inline constexpr std::string_view kFailedKey = "update.failed";
inline constexpr std::string_view kLeftKey = "update.left";
inline constexpr std::string_view kPreviousKey = "update.previous";
inline constexpr std::string_view kSnoozeKey = "update.snooze";

// Never fails: a settings value that cannot be read counts as absent.
UpdateInfo get_update_info(store::Database& db, std::string_view current_version, const base::Clock& clock);

base::json::Value update_info_to_json(const UpdateInfo& info);

} // namespace pelvaro::update
