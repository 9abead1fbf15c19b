/*
 * Pins down how a Settings record is written, read and checked. settings_from_text and
 * settings_from_json build a record from the defaults plus whatever keys are given, and refuse
 * wrong JSON types with the path of the bad value. They don't check limits: that is left to
 * validate_settings, which runs the number ranges first, then the update address and channel, then
 * the overlay and last the hotkeys, and stops at the first failure. The overlay is merged key by
 * key, but stored hotkeys replace the default ones as a whole.
 */
#include "core/store/settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::store {
namespace {

using base::json::parse;
using base::json::Value;
using base::json::write_compact;
using test::error_text;
using test::must;

// Tells a failed read, of kind json, from a failed check, of kind message. As a template it takes
// the result of any reader, whatever it returns on success.
template <class T> bool fails_as_json(const Result<T>& result) {
    return !result.has_value() && result.error().kind() == base::CoreErrorKind::json;
}

TEST(SettingsDefaults, PassValidation) {
    Settings settings = default_settings();
    EXPECT_EQ(settings.update_url, kDefaultUpdateUrl);
    // The address check below demands this prefix, so a default without it would make every
    // untouched record invalid.
    EXPECT_TRUE(settings.update_url.starts_with("https://"));
    EXPECT_EQ(settings.overlay, default_overlay());
    EXPECT_EQ(settings.hotkeys, default_hotkeys());
    ASSERT_OK(validate_settings(settings));
}

// Compares the whole text, so a renamed key, a changed default, a moved field or a number written
// as floating point all show up here. The order matters beyond looks, because the array form
// assigns values by position.
TEST(SettingsWrite, WritesTheDefaultsCompactlyInKeyOrder) {
    EXPECT_EQ(write_compact(write_json(default_settings())),
              R"({"theme":"dark-violet","reduceMotion":false,"minimizeToTray":false,"closeToTray":true,)"
              R"("startMinimized":false,"gameDetection":true,"closeTimeoutSeconds":10,"notifyGame":true,)"
              R"("notifyRestore":true,"notifyUpdate":true,"notifyErrors":true,"monitorIntervalMs":2000,)"
              R"("benchmarkSeconds":60,"benchmarkDelaySeconds":10,"logRetentionDays":90,)"
              R"("updateUrl":"https://updates.pelvaro.app","updateCaPem":"","updateChannel":"stable",)"
              R"("updateChannelsUnlocked":false,"updateAutoCheck":true,"updateIntervalHours":24,)"
              R"("overlay":{"enabled":false,"onlyInGame":false,)"
              R"("items":["fps","cpu","cpuTemp","gpu","gpuTemp","vram","ram","top","bench"],)"
              R"("horizontal":false,"anchor":"tl","offsetX":16,"offsetY":16,"monitor":0,"fontSize":14,)"
              R"("bold":false,"labels":true,"bars":false,"alerts":true,"radius":10,"padding":10,)"
              R"("backgroundOpacity":70,"opacity":100,"background":"#1a1033","text":"#f5f1ff",)"
              R"("accent":"#b794ff","intervalMs":1000},)"
              R"("hotkeys":{"benchmark":"Ctrl+Alt+KeyB","overlay":"Ctrl+Alt+KeyH","window":"Ctrl+Alt+KeyP"}})");
}

// The values are picked to strain the writer: a non-ASCII theme, line breaks and quotes that need
// escaping, the largest 32-bit number, and a hotkey with an empty combination. The retention is
// far above its limit of 3650, which is fine here because neither writing nor reading checks
// ranges.
TEST(SettingsWrite, ReadsBackWhatItWrites) {
    Settings settings = default_settings();
    settings.theme = "grün";
    settings.update_ca_pem = "-----BEGIN CERTIFICATE-----\n\"x\"\n-----END CERTIFICATE-----\n";
    settings.log_retention_days = 4294967295u;
    settings.overlay.items = {"clock"};
    // Assigning the map drops the three default hotkeys, so the text must bring back exactly these
    // two and nothing from the defaults.
    settings.hotkeys = {{"profileOff", ""}, {"analysis", "F9"}};
    std::string text = write_compact(write_json(settings));
    EXPECT_NE(text.find("\"theme\":\"grün\""), std::string::npos) << "non-ASCII is written raw: " << text;
    EXPECT_EQ(must(settings_from_text(text)), settings);
}

// Each case changes one field of a valid record to a limit or to the value just outside it. For
// closeTimeoutSeconds, 2 and 60 pass while 1 and 61 fail. A delay of 0 is allowed and is the
// smallest unsigned value, so it has no failing neighbour below.
TEST(SettingsValidate, ChecksRangesInclusively) {
    struct Case {
        const char* name;
        void (*change)(Settings&);
        const char* message; // nullptr: passes
    };
    const Case cases[] = {
        {"closeTimeoutSeconds 1", [](Settings& s) { s.close_timeout_seconds = 1; },
         "Wartezeit beim Schließen muss zwischen 2 und 60 liegen."},
        {"closeTimeoutSeconds 2", [](Settings& s) { s.close_timeout_seconds = 2; }, nullptr},
        {"closeTimeoutSeconds 60", [](Settings& s) { s.close_timeout_seconds = 60; }, nullptr},
        {"closeTimeoutSeconds 61", [](Settings& s) { s.close_timeout_seconds = 61; },
         "Wartezeit beim Schließen muss zwischen 2 und 60 liegen."},
        {"monitorIntervalMs 999", [](Settings& s) { s.monitor_interval_ms = 999; },
         "Aktualisierungsintervall muss zwischen 1000 und 10000 liegen."},
        {"monitorIntervalMs 1000", [](Settings& s) { s.monitor_interval_ms = 1000; }, nullptr},
        {"monitorIntervalMs 10000", [](Settings& s) { s.monitor_interval_ms = 10000; }, nullptr},
        {"monitorIntervalMs 10001", [](Settings& s) { s.monitor_interval_ms = 10001; },
         "Aktualisierungsintervall muss zwischen 1000 und 10000 liegen."},
        {"benchmarkSeconds 9", [](Settings& s) { s.benchmark_seconds = 9; },
         "Messdauer muss zwischen 10 und 3600 liegen."},
        {"benchmarkSeconds 3600", [](Settings& s) { s.benchmark_seconds = 3600; }, nullptr},
        {"benchmarkSeconds 3601", [](Settings& s) { s.benchmark_seconds = 3601; },
         "Messdauer muss zwischen 10 und 3600 liegen."},
        {"benchmarkDelaySeconds 0", [](Settings& s) { s.benchmark_delay_seconds = 0; }, nullptr},
        {"benchmarkDelaySeconds 601", [](Settings& s) { s.benchmark_delay_seconds = 601; },
         "Startverzögerung muss zwischen 0 und 600 liegen."},
        {"logRetentionDays 0", [](Settings& s) { s.log_retention_days = 0; },
         "Aufbewahrung der Protokolle muss zwischen 1 und 3650 liegen."},
        {"logRetentionDays 3650", [](Settings& s) { s.log_retention_days = 3650; }, nullptr},
        {"logRetentionDays 3651", [](Settings& s) { s.log_retention_days = 3651; },
         "Aufbewahrung der Protokolle muss zwischen 1 und 3650 liegen."},
        {"updateIntervalHours 0", [](Settings& s) { s.update_interval_hours = 0; },
         "Prüfintervall muss zwischen 1 und 720 liegen."},
        {"updateIntervalHours 1", [](Settings& s) { s.update_interval_hours = 1; }, nullptr},
        {"updateIntervalHours 721", [](Settings& s) { s.update_interval_hours = 721; },
         "Prüfintervall muss zwischen 1 und 720 liegen."},
    };
    for (const auto& c : cases) {
        Settings settings = default_settings();
        c.change(settings);
        // The result is kept in a variable because the passing branch needs it twice: for the
        // check and for the error text if the check fails.
        auto result = validate_settings(settings);
        if (c.message == nullptr)
            EXPECT_TRUE(result.has_value()) << c.name << ": " << error_text(result);
        else
            EXPECT_EQ(error_text(result), c.message) << c.name;
    }
}

TEST(SettingsValidate, ChecksUpdateAddressAndChannel) {
    constexpr const char* kHttps = "Die Update-Adresse muss mit https:// beginnen.";
    constexpr const char* kUnknownChannel = "Unbekannter Update-Kanal.";
    constexpr const char* kLocked = "Beta und Preview müssen zuerst freigeschaltet werden.";
    struct Case {
        const char* url;
        const char* channel;
        bool unlocked;
        const char* message; // nullptr: passes
    };
    const Case cases[] = {
        {"", "stable", false, nullptr},
        {"https://", "stable", false, nullptr},
        {"https://example.org/updates", "stable", false, nullptr},
        {"http://example.org", "stable", false, kHttps},
        {"HTTPS://example.org", "stable", false, kHttps},
        {" https://example.org", "stable", false, kHttps},
        {"https:/", "stable", false, kHttps},
        {"example.org", "stable", false, kHttps},
        {"https://", "stable", true, nullptr},
        {"https://", "beta", false, kLocked},
        {"https://", "preview", false, kLocked},
        {"https://", "beta", true, nullptr},
        {"https://", "preview", true, nullptr},
        {"https://", "Beta", true, kUnknownChannel},
        {"https://", "Beta", false, kUnknownChannel},
        {"https://", "", false, kUnknownChannel},
        {"https://", "nightly", true, kUnknownChannel},
        {"http://", "nightly", false, kHttps},
    };
    for (const auto& c : cases) {
        Settings settings = default_settings();
        settings.update_url = c.url;
        settings.update_channel = c.channel;
        settings.update_channels_unlocked = c.unlocked;
        auto result = validate_settings(settings);
        if (c.message == nullptr)
            EXPECT_TRUE(result.has_value()) << c.url << " " << c.channel << ": " << error_text(result);
        else
            EXPECT_EQ(error_text(result), c.message) << c.url << " " << c.channel << " " << c.unlocked;
    }
}

// Every case but the two named as passing through breaks two rules and expects the message of the
// one checked first. Changing the order of the checks changes which message a user sees, and this
// table is what notices it.
TEST(SettingsValidate, RunsTheChecksInOrder) {
    struct Case {
        const char* name;
        void (*change)(Settings&);
        const char* message;
    };
    const Case cases[] = {
        {"first range wins",
         [](Settings& s) {
             // The update interval is the last range checked and the close timeout the first, so
             // the timeout is reported although it is set second.
             s.update_interval_hours = 0;
             s.close_timeout_seconds = 0;
         },
         "Wartezeit beim Schließen muss zwischen 2 und 60 liegen."},
        {"monitorIntervalMs before benchmarkSeconds",
         [](Settings& s) {
             s.benchmark_seconds = 0;
             s.monitor_interval_ms = 0;
         },
         "Aktualisierungsintervall muss zwischen 1000 und 10000 liegen."},
        {"range before overlay",
         [](Settings& s) {
             // This anchor would be refused by the overlay check, but the retention of 3651, one
             // over its limit, is found earlier.
             s.overlay.anchor = "TL";
             s.log_retention_days = 3651;
         },
         "Aufbewahrung der Protokolle muss zwischen 1 und 3650 liegen."},
        {"range before address",
         [](Settings& s) {
             s.update_url = "http://x";
             s.update_interval_hours = 721;
         },
         "Prüfintervall muss zwischen 1 und 720 liegen."},
        {"address before channel",
         [](Settings& s) {
             s.update_url = "http://x";
             s.update_channel = "nightly";
         },
         "Die Update-Adresse muss mit https:// beginnen."},
        {"lock before overlay",
         [](Settings& s) {
             // The channel name is known, so the failure comes from the lock, which default
             // settings leave closed.
             s.update_channel = "beta";
             s.overlay.items.clear();
         },
         "Beta und Preview müssen zuerst freigeschaltet werden."},
        {"overlay error passes through", [](Settings& s) { s.overlay.font_size = 8; },
         "Overlay: Schriftgröße muss zwischen 9 und 48 liegen."},
        {"overlay before hotkeys",
         [](Settings& s) {
             // An unknown action is a fault of its own, yet it stays hidden until the overlay's
             // colour is valid. The last case of the table gives window the combination the
             // defaults already use for overlay; Alt+Ctrl and Ctrl+Alt count as the same, so the
             // order of the modifiers doesn't hide the clash.
             s.hotkeys = {{"nope", ""}};
             s.overlay.text = "white";
         },
         "Overlay: Farben müssen HEX-Werte wie #8B5CF6 sein."},
        {"hotkey error passes through", [](Settings& s) { s.hotkeys["window"] = "Alt+Ctrl+KeyH"; },
         "Diese Tastenkombination ist schon für eine andere Aktion vergeben."},
    };
    for (const auto& c : cases) {
        Settings settings = default_settings();
        c.change(settings);
        auto result = validate_settings(settings);
        // Asserted before the error is touched, because a result that holds a value has no error
        // to read.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind(), base::CoreErrorKind::message) << c.name;
        EXPECT_EQ(error_text(result), c.message) << c.name;
    }
}

// Neither field is checked, so even an empty theme or a text that is no certificate passes. Code
// that uses them can't take a validated record as proof that they are usable.
TEST(SettingsValidate, LeavesThemeAndCertificatesAlone) {
    Settings settings = default_settings();
    settings.theme = "";
    settings.update_ca_pem = "not a certificate";
    ASSERT_OK(validate_settings(settings));
    settings.theme = "no-such-theme";
    ASSERT_OK(validate_settings(settings));
}

TEST(SettingsRead, MergesKeyByKeyWithTheDefaults) {
    EXPECT_EQ(must(settings_from_text("{}")), default_settings());

    Settings expected = default_settings();
    // The default is true, so the stored false has to win over it while all other fields keep
    // their defaults.
    expected.close_to_tray = false;
    EXPECT_EQ(must(settings_from_text(R"({"closeToTray": false})")), expected);

    // an older record without a newer key, and an overlay that lacks most of its keys
    expected = default_settings();
    // The merge goes one level down: fontSize and enabled are taken from the stored overlay, and
    // its other keys come from default_overlay.
    expected.theme = "light";
    expected.overlay.font_size = 20;
    expected.overlay.enabled = true;
    EXPECT_EQ(must(settings_from_text(R"({"theme": "light", "overlay": {"fontSize": 20, "enabled": true}})")),
              expected);
    EXPECT_EQ(must(settings_from_text(R"({"overlay": {}})")), default_settings());
}

TEST(SettingsRead, StoredHotkeysReplaceTheDefaultsWhole) {
    // One stored hotkey leaves a map of one entry. Merging would have kept benchmark, overlay and
    // window from the defaults, so actions missing from the stored map would get their
    // combinations back on each read.
    Settings read = must(settings_from_text(R"({"hotkeys": {"analysis": "Ctrl+KeyA"}})"));
    EXPECT_EQ(read.hotkeys, (HotkeyMap{{"analysis", "Ctrl+KeyA"}}));
    // An empty object therefore means no hotkeys at all, unlike an absent key, which gives the
    // defaults.
    EXPECT_TRUE(must(settings_from_text(R"({"hotkeys": {}})")).hotkeys.empty());

    // unknown actions are read as they are and refused when the record is checked
    read = must(settings_from_text(R"({"hotkeys": {"nope": "", "overlay": "Ctrl+KeyO"}})"));
    EXPECT_EQ(read.hotkeys, (HotkeyMap{{"nope", ""}, {"overlay", "Ctrl+KeyO"}}));
    EXPECT_EQ(error_text(validate_settings(read)), "Unbekannte Aktion für eine Tastenkombination.");
}

TEST(SettingsRead, SkipsUnknownKeysAndTakesValuesUnchecked) {
    Settings expected = default_settings();
    expected.close_timeout_seconds = 0;
    expected.update_channel = "nightly";
    expected.update_url = "ftp://x";
    // Theme with a capital is an unknown key, so its number is skipped and the default theme
    // stays.
    Settings read = must(settings_from_text(
        R"({"closeTimeoutSeconds": 0, "unknown": {"a": [1, null]}, "Theme": 5, "updateChannel": "nightly",)"
        R"( "updateUrl": "ftp://x", "extra": null})"));
    EXPECT_EQ(read, expected);
}

TEST(SettingsRead, RefusesWrongTypes) {
    struct Case {
        const char* text;
        const char* path;
    };
    // Types are strict: 2000.0 is refused for an integer although it is whole, 0 isn't false, and
    // null isn't an absent key. Paths are built from the outside in, so a bad list entry in the
    // overlay is reported as overlay.items[1] and a bad hotkey under its action name.
    const Case cases[] = {
        {R"({"monitorIntervalMs": "2000"})", "monitorIntervalMs"},
        {R"({"monitorIntervalMs": 2000.0})", "monitorIntervalMs"},
        {R"({"logRetentionDays": -1})", "logRetentionDays"},
        {R"({"logRetentionDays": 4294967296})", "logRetentionDays"},
        {R"({"closeToTray": 0})", "closeToTray"},
        {R"({"reduceMotion": "false"})", "reduceMotion"},
        {R"({"theme": null})", "theme"},
        {R"({"updateCaPem": []})", "updateCaPem"},
        {R"({"overlay": 5})", "overlay"},
        {R"({"overlay": null})", "overlay"},
        {R"({"overlay": {"bold": "yes"}})", "overlay.bold"},
        {R"({"overlay": {"items": ["fps", null]}})", "overlay.items[1]"},
        {R"({"hotkeys": null})", "hotkeys"},
        {R"({"hotkeys": ["Ctrl+KeyA"]})", "hotkeys"},
        {R"({"hotkeys": {"overlay": null}})", "hotkeys.overlay"},
        {R"({"hotkeys": {"overlay": 5}})", "hotkeys.overlay"},
    };
    for (const auto& c : cases) {
        auto result = settings_from_text(c.text);
        ASSERT_TRUE(fails_as_json(result)) << c.text;
        const auto* e = result.error().as<base::JsonError>();
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_EQ(e->path, c.path) << c.text;
    }
    // The top level must be an object or an array. The second text is a JSON string that merely
    // contains braces, and it is not parsed a second time.
    for (const char* text : {"null", "\"{}\"", "5", "true"})
        EXPECT_TRUE(fails_as_json(settings_from_text(text))) << text;
}

TEST(SettingsRead, RefusesADuplicateKey) {
    // Both entries carry the same value, so the repetition itself is the fault, even where either
    // entry would give the same record. The rule also holds inside the nested overlay.
    auto result = settings_from_text(R"({"closeToTray": false, "closeToTray": false})");
    ASSERT_TRUE(fails_as_json(result));
    EXPECT_EQ(error_text(result), "Daten sind nicht lesbar: duplicate field `closeToTray`");
    EXPECT_TRUE(fails_as_json(settings_from_text(R"({"overlay": {"bold": true, "bold": true}})")));
}

TEST(SettingsRead, ArrayFormListsTheValuesInKeyOrder) {
    EXPECT_EQ(must(settings_from_text("[]")), default_settings());

    // The three values land in theme, reduceMotion and minimizeToTray, the first three keys in
    // written order, and the rest is left at the defaults.
    Settings expected = default_settings();
    expected.theme = "light";
    expected.reduce_motion = true;
    expected.minimize_to_tray = true;
    EXPECT_EQ(must(settings_from_text(R"(["light", true, true])")), expected);
    // The string "true" stands in the place of reduceMotion and is refused just as it would be
    // under its key.
    EXPECT_TRUE(fails_as_json(settings_from_text(R"(["light", "true"])")));

    // every value changed, so a value read into the wrong place shows
    Settings changed{
        .theme = "light",
        .reduce_motion = true,
        .minimize_to_tray = true,
        .close_to_tray = false,
        .start_minimized = true,
        .game_detection = false,
        .close_timeout_seconds = 3,
        .notify_game = false,
        .notify_restore = false,
        .notify_update = false,
        .notify_errors = false,
        .monitor_interval_ms = 4000,
        .benchmark_seconds = 50,
        .benchmark_delay_seconds = 6,
        .log_retention_days = 7,
        .update_url = "https://a",
        .update_ca_pem = "pem",
        .update_channel = "beta",
        .update_channels_unlocked = true,
        .update_auto_check = false,
        .update_interval_hours = 8,
        .overlay = default_overlay(),
        .hotkeys = {{"analysis", "F2"}},
    };
    // Without this the overlay would equal the default one, and an overlay that was lost on the
    // way would go unnoticed.
    changed.overlay.bold = true;
    // Writing the record and dropping its keys yields the array form in the right order, with the
    // overlay and the hotkeys still objects.
    Value written = write_json(changed);
    Value array = Value::array();
    for (const auto& [key, value] : written.items())
        array.push_back(value);
    ASSERT_EQ(array.size(), 23u);
    // settings_from_json takes a value that is already parsed, so the array needn't be turned into
    // text first.
    EXPECT_EQ(must(settings_from_json(array)), changed);

    // the overlay inside may take the array form too
    array[21] = Value::array({true});
    // Index 21 is the 22nd key, overlay, which follows updateIntervalHours. Its one-value array
    // sets only enabled; bold, which was true in the object it replaces, is back at its default.
    Overlay enabled = default_overlay();
    enabled.enabled = true;
    EXPECT_EQ(must(settings_from_json(array)).overlay, enabled);

    // There are 23 keys, so a 24th value makes the read fail, even though it is only an empty
    // object.
    array.push_back(Value::object());
    EXPECT_TRUE(fails_as_json(settings_from_json(array)));
}

} // namespace
} // namespace pelvaro::store
