/*
 * Keeps the user's settings as one JSON record in a key-value table and converts it between text,
 * JSON value and struct. Reading lays the stored keys over the defaults without checking ranges;
 * writing goes through store_settings, which validates first and then upserts the compact text.
 * load_settings reads and parses under the database lock and has the lock remember the result.
 * get_setting, set_setting and load_settings take that lock themselves, while read_setting works
 * under one already held.
 */
#include "core/store/settings.hpp"

#include <array>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/store/range_check.hpp"

namespace pelvaro::store {
namespace {

// Reading and writing share this list: Self becomes Settings or const Settings, so a member added
// here is handled in both directions. Renaming a key makes records already stored lose that value
// to its default, since unknown keys are skipped.
template <class Self, class F> void settings_fields(Self& s, F&& field) {
    field("theme", s.theme);
    field("reduceMotion", s.reduce_motion);
    field("minimizeToTray", s.minimize_to_tray);
    field("closeToTray", s.close_to_tray);
    field("startMinimized", s.start_minimized);
    field("gameDetection", s.game_detection);
    field("closeTimeoutSeconds", s.close_timeout_seconds);
    field("notifyGame", s.notify_game);
    field("notifyRestore", s.notify_restore);
    field("notifyUpdate", s.notify_update);
    field("notifyErrors", s.notify_errors);
    field("monitorIntervalMs", s.monitor_interval_ms);
    field("benchmarkSeconds", s.benchmark_seconds);
    field("benchmarkDelaySeconds", s.benchmark_delay_seconds);
    field("logRetentionDays", s.log_retention_days);
    field("updateUrl", s.update_url);
    field("updateCaPem", s.update_ca_pem);
    field("updateChannel", s.update_channel);
    field("updateChannelsUnlocked", s.update_channels_unlocked);
    field("updateAutoCheck", s.update_auto_check);
    field("updateIntervalHours", s.update_interval_hours);
    field("overlay", s.overlay);
    field("hotkeys", s.hotkeys);
}

// Both ends are allowed, so a start delay of 0 passes while a close timeout of 1 does not.
constexpr std::array<RangeCheck<Settings>, 6> kRanges{{
    {&Settings::close_timeout_seconds, "Wartezeit beim Schließen", 2, 60},
    {&Settings::monitor_interval_ms, "Aktualisierungsintervall", 1000, 10000},
    {&Settings::benchmark_seconds, "Messdauer", 10, 3600},
    {&Settings::benchmark_delay_seconds, "Startverzögerung", 0, 600},
    {&Settings::log_retention_days, "Aufbewahrung der Protokolle", 1, 3650},
    {&Settings::update_interval_hours, "Prüfintervall", 1, 720},
}};

constexpr std::array<std::string_view, 3> kChannels{"stable", "beta", "preview"};

// The two layers of the result keep a failed query (an error) apart from a key without a row (an
// empty optional).
Result<std::optional<std::string>> read_setting(Database::Lock& lock, std::string_view key) {
    auto stmt = TRY(lock->prepare("SELECT value FROM settings WHERE key=?1"));
    TRY(stmt.bind(1, key));
    if (!TRY(stmt.step()))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(stmt.column_text(0)));
}

} // namespace

Result<std::optional<std::string>> get_setting(Database& db, std::string_view key) {
    auto lock = db.lock();
    return read_setting(lock, key);
}

Result<void> set_setting(Database& db, std::string_view key, std::string_view value) {
    auto lock = db.lock();
    // ?2 is bound once and serves both the insert and the update. No columns are named, so the
    // table must have exactly two, the key before the value.
    auto stmt = TRY(lock->prepare("INSERT INTO settings VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=?2"));
    TRY(stmt.bind(1, key));
    TRY(stmt.bind(2, value));
    return stmt.run();
}

// These values fill the gaps of partial records that are stored later, so they have to pass
// validate_settings themselves: the close timeout of 10, for instance, lies within 2 to 60.
Settings default_settings() {
    return Settings{
        .theme = std::string(kDefaultThemeId),
        .reduce_motion = false,
        .minimize_to_tray = false,
        .close_to_tray = true,
        .start_minimized = false,
        .game_detection = true,
        .close_timeout_seconds = 10,
        .notify_game = true,
        .notify_restore = true,
        .notify_update = true,
        .notify_errors = true,
        .monitor_interval_ms = 2000,
        .benchmark_seconds = 60,
        .benchmark_delay_seconds = 10,
        .log_retention_days = 90,
        .update_url = std::string(kDefaultUpdateUrl),
        .update_ca_pem = "",
        .update_channel = "stable",
        .update_channels_unlocked = false,
        .update_auto_check = true,
        .update_interval_hours = 24,
        .overlay = default_overlay(),
        .hotkeys = default_hotkeys(),
    };
}

Result<void> validate_settings(const Settings& s) {
    if (auto failure = first_range_failure(s, kRanges))
        return base::fail(base::message_error(*failure));
    if (!s.update_url.empty() && !s.update_url.starts_with("https://"))
        return base::fail(base::message_error("Die Update-Adresse muss mit https:// beginnen."));
    if (std::ranges::find(kChannels, s.update_channel) == kChannels.end())
        return base::fail(base::message_error("Unbekannter Update-Kanal."));
    // "stable" passes with or without the unlock flag; "beta" and "preview" need it.
    if (s.update_channel != "stable" && !s.update_channels_unlocked)
        return base::fail(base::message_error("Beta und Preview müssen zuerst freigeschaltet werden."));
    TRY(validate_overlay(s.overlay));
    TRY(validate_hotkeys(s.hotkeys));
    return {};
}

Result<void> read_json(const base::json::Value& value, Settings& out) {
    // Filled as a local copy, so a failure halfway leaves out as it was.
    Settings settings = default_settings();
    TRY(base::json::read_record(value, {.name = "Settings", .array = base::json::ArrayForm::allowed},
                                [&](auto& field) { settings_fields(settings, field); }));
    out = std::move(settings);
    return {};
}

base::json::Value write_json(const Settings& settings) {
    return base::json::write_record([&](auto& field) { settings_fields(settings, field); });
}

Result<Settings> settings_from_json(const base::json::Value& value) {
    Settings settings;
    TRY(read_json(value, settings));
    return settings;
}

Result<Settings> settings_from_text(std::string_view text) {
    return settings_from_json(TRY(base::json::parse(text)));
}

Settings load_settings(Database& db) {
    auto lock = db.lock();
    // The loop reads them on every tick and the page on many calls: parsed again only after a change.
    auto settings = lock.remembered<Settings>("settings", [](Database::Lock& lock) -> Result<Settings> {
        // A database error leaves the lambda as an error and is replaced by the defaults at the
        // end of the function. A missing row or unreadable text becomes the defaults in here and
        // so counts as a successful result.
        auto stored = TRY(read_setting(lock, "app"));
        if (!stored)
            return default_settings();
        auto settings = settings_from_text(*stored);
        return settings ? std::move(*settings) : default_settings();
    });
    return settings ? std::move(*settings) : default_settings();
}

Result<void> store_settings(Database& db, const Settings& settings) {
    TRY(validate_settings(settings));
    return set_setting(db, "app", base::json::write_compact(write_json(settings)));
}

// The presence of the marker row counts, not its value. It is written last, so a failed store
// leaves it unset and the next call tries again; once set, an address the user clears stays empty.
// Without a stored record load_settings already supplies the default address, so just the marker
// is written and the result is false.
Result<bool> fill_default_update_url(Database& db) {
    if (TRY(get_setting(db, "update.url_filled")))
        return false;
    Settings settings = load_settings(db);
    bool filled = false;
    if (base::trim(settings.update_url).empty()) {
        settings.update_url = std::string(kDefaultUpdateUrl);
        TRY(store_settings(db, settings));
        filled = true;
    }
    TRY(set_setting(db, "update.url_filled", "1"));
    return filled;
}

} // namespace pelvaro::store
