#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/store/database.hpp"
#include "core/store/hotkey_settings.hpp"
#include "core/store/overlay.hpp"

namespace pelvaro::store {

inline constexpr std::string_view kDefaultUpdateUrl = "https://updates.pelvaro.app";
inline constexpr std::string_view kDefaultThemeId = "dark-violet";

// The user's settings, stored as one compact JSON text under the key "app".
struct Settings {
    std::string theme;
    bool reduce_motion = false;
    bool minimize_to_tray = false;
    bool close_to_tray = false;
    bool start_minimized = false;
    bool game_detection = false;
    std::uint32_t close_timeout_seconds = 0;
    bool notify_game = false;
    bool notify_restore = false;
    bool notify_update = false;
    bool notify_errors = false;
    std::uint32_t monitor_interval_ms = 0;
    std::uint32_t benchmark_seconds = 0;
    std::uint32_t benchmark_delay_seconds = 0;
    std::uint32_t log_retention_days = 0;
    std::string update_url;
    std::string update_ca_pem;
    std::string update_channel;
    bool update_channels_unlocked = false;
    bool update_auto_check = false;
    std::uint32_t update_interval_hours = 0;
    Overlay overlay;
    HotkeyMap hotkeys;

    bool operator==(const Settings&) const = default;
};

// --- the table `settings` ---
Result<std::optional<std::string>> get_setting(Database& db, std::string_view key);
Result<void> set_setting(Database& db, std::string_view key, std::string_view value);

// --- the record ---
Settings default_settings();
Result<void> validate_settings(const Settings& settings);

// Missing keys take their defaults (inside overlay key by key, hotkeys as a whole); unknown
// keys are skipped; the array form is read too. Nothing is range-checked here.
Result<void> read_json(const base::json::Value& value, Settings& out);
base::json::Value write_json(const Settings& settings);
// The settings sent with a command; an unreadable value is an error of the argument.
Result<Settings> settings_from_json(const base::json::Value& value);
Result<Settings> settings_from_text(std::string_view text);

// Never fails: a missing or unreadable record gives the defaults.
Settings load_settings(Database& db);
Result<void> store_settings(Database& db, const Settings& settings);

// Runs once per database; returns whether it put the default update address in.
Result<bool> fill_default_update_url(Database& db);

} // namespace pelvaro::store
