/*
 * Checks how settings are read from and written to the settings table, in which the app key holds
 * the settings as one JSON record. Tests plant rows directly or go through store_settings, which
 * validates first, then compare the result of load_settings with the raw row. Loading answers a
 * bad record or a failed query with complete defaults, while the other calls report a failed query
 * to the caller. A one-time fill of a blank update address is tracked by a marker row of its own.
 * The last test alternates loads and changes, because a parsed record is kept between loads.
 */
#include "core/store/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/store/backup.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::store {
namespace {

using test::error_text;
using test::must;

// The two helpers work on raw key and value rows, so a test can plant text that store_settings
// would refuse and see the exact text that was written.
class SettingsStoreTest : public test::StoreTest {
protected:
    std::optional<std::string> stored(std::string_view key) { return must(get_setting(*db, key)); }
    void put(std::string_view key, std::string_view value) { ASSERT_OK(set_setting(*db, key, value)); }
};

TEST_F(SettingsStoreTest, GetAndSetKeysOfTheTable) {
    EXPECT_EQ(stored("seeded"), std::nullopt);
    put("seeded", "1");
    EXPECT_EQ(stored("seeded"), "1");
    put("seeded", "");
    EXPECT_EQ(stored("seeded"), "") << "an empty value is a value, not an absent key";
    put("places", "{\"a\":\"ü\"}");
    EXPECT_EQ(stored("places"), "{\"a\":\"ü\"}");
    EXPECT_EQ(stored("seeded"), "");
    // Keys are compared with their case, so the existing row seeded does not answer for Seeded.
    EXPECT_EQ(stored("Seeded"), std::nullopt);
}

TEST_F(SettingsStoreTest, LoadGivesDefaultsForAnEmptyTable) {
    EXPECT_EQ(load_settings(*db), default_settings());
}

TEST_F(SettingsStoreTest, LoadMergesAStoredRecordWithTheDefaults) {
    put("app", R"({"closeToTray": false})");
    Settings expected = default_settings();
    expected.close_to_tray = false;
    EXPECT_EQ(load_settings(*db), expected);
}

// A timeout of 1 lies below the 2 to 60 that store_settings accepts, yet loading passes it
// through. The stored hotkey map comes back as it is, with no default entries merged in.
TEST_F(SettingsStoreTest, LoadDoesNotCheckAStoredRecordAgain) {
    put("app", R"({"closeTimeoutSeconds": 1, "hotkeys": {"nope": "KeyA"}})");
    Settings loaded = load_settings(*db);
    EXPECT_EQ(loaded.close_timeout_seconds, 1u);
    EXPECT_EQ(loaded.hotkeys, (HotkeyMap{{"nope", "KeyA"}}));
}

TEST_F(SettingsStoreTest, LoadGivesCompleteDefaultsForAnUnreadableRecord) {
    // One fault voids the whole record, not just its own member: a string where a number belongs,
    // a repeated key, a fraction as font size or text after the closing brace all lead to the
    // defaults, although closeToTray beside them is readable.
    for (const char* text : {
             R"({"closeToTray": false, "monitorIntervalMs": "2000"})",
             R"({"closeToTray": false, "closeToTray": false})",
             R"({"closeToTray": false, "overlay": {"fontSize": 14.5}})",
             "{\"closeToTray\": false} x",
             "",
             "not json",
             // one value too many
             "[\"light\", false, false, false, false, true, 10, true, true, true, true, 2000, 60, 10, 90, \"\", \"\", "
             "\"stable\", false, true, 24, {}, {}, 1]",
         }) {
        put("app", text);
        EXPECT_EQ(load_settings(*db), default_settings()) << text;
        EXPECT_EQ(stored("app"), text) << "the stored text stays as it is";
    }
}

TEST_F(SettingsStoreTest, LoadGivesDefaultsWhenTheTableCannotBeRead) {
    ASSERT_OK(db->lock()->exec("DROP TABLE settings"));
    // A generic lambda, because the three calls return results with different value types.
    auto fails_as_sqlite = [](const auto& result) {
        return !result.has_value() && result.error().kind() == base::CoreErrorKind::sqlite;
    };
    EXPECT_TRUE(fails_as_sqlite(get_setting(*db, "app")));
    EXPECT_TRUE(fails_as_sqlite(set_setting(*db, "app", "{}")));
    // The same read error that get_setting reports is swallowed here, so callers of load_settings
    // need no error path.
    EXPECT_EQ(load_settings(*db), default_settings());
    EXPECT_TRUE(fails_as_sqlite(fill_default_update_url(*db)));
}

TEST_F(SettingsStoreTest, StoreWritesCompactJsonThatLoadsBack) {
    Settings settings = default_settings();
    settings.theme = "light";
    settings.overlay.enabled = true;
    settings.hotkeys = {{"analysis", "F9"}};
    ASSERT_OK(store_settings(*db, settings));
    EXPECT_EQ(stored("app"), base::json::write_compact(write_json(settings)));
    EXPECT_EQ(load_settings(*db), settings);
}

TEST_F(SettingsStoreTest, StoreRefusesAnInvalidRecordAndWritesNothing) {
    Settings invalid = default_settings();
    // One below the lower limit of 10.
    invalid.benchmark_seconds = 9;
    EXPECT_EQ(error_text(store_settings(*db, invalid)), "Messdauer muss zwischen 10 und 3600 liegen.");
    EXPECT_EQ(stored("app"), std::nullopt);

    // Now a row exists, so the refusal must also leave the old text in place instead of merely not
    // creating one.
    put("app", R"({"theme":"light"})");
    invalid = default_settings();
    invalid.overlay.anchor = "TL";
    EXPECT_EQ(error_text(store_settings(*db, invalid)), "Overlay: Unbekannte Position.");
    EXPECT_EQ(stored("app"), R"({"theme":"light"})");
}

// False means that no address was put in. The marker is still written, so later calls skip the
// work.
TEST_F(SettingsStoreTest, FillOnAFreshDatabaseOnlyMarksItDone) {
    EXPECT_FALSE(must(fill_default_update_url(*db)));
    EXPECT_EQ(stored("update.url_filled"), "1");
    EXPECT_EQ(stored("app"), std::nullopt) << "the defaults already hold the address";
    EXPECT_EQ(load_settings(*db).update_url, kDefaultUpdateUrl);
}

TEST_F(SettingsStoreTest, FillPutsTheDefaultAddressIntoABlankOne) {
    for (const char* blank : {"", "   ", "\t\n", "\xC2\xA0\xE3\x80\x80"}) { // no-break and ideographic space
        SCOPED_TRACE(testing::Message() << "updateUrl \"" << blank << "\"");
        // Removes the marker along with the record. Otherwise the marker of the previous round
        // would make the next fill return false at once.
        ASSERT_OK(db->lock()->exec("DELETE FROM settings"));
        Settings settings = default_settings();
        settings.update_url = blank;
        settings.close_to_tray = false;
        // stored directly: only the empty address would pass the check
        put("app", base::json::write_compact(write_json(settings)));

        EXPECT_TRUE(must(fill_default_update_url(*db)));
        Settings loaded = load_settings(*db);
        EXPECT_EQ(loaded.update_url, kDefaultUpdateUrl);
        EXPECT_FALSE(loaded.close_to_tray) << "the rest of the record stays";
        EXPECT_EQ(stored("update.url_filled"), "1");

        // The second call finds the marker and must leave both rows exactly as they were.
        auto app = stored("app");
        EXPECT_FALSE(must(fill_default_update_url(*db)));
        EXPECT_EQ(stored("app"), app);
        EXPECT_EQ(stored("update.url_filled"), "1");
    }
}

TEST_F(SettingsStoreTest, FillRunsOnlyOncePerDatabase) {
    put("update.url_filled", "0"); // any value counts
    Settings settings = default_settings();
    settings.update_url = "";
    ASSERT_OK(store_settings(*db, settings));
    auto app = stored("app");

    EXPECT_FALSE(must(fill_default_update_url(*db)));
    EXPECT_EQ(stored("app"), app);
    EXPECT_EQ(stored("update.url_filled"), "0");
    EXPECT_EQ(load_settings(*db).update_url, "") << "an address the user emptied stays empty";
}

// The filled record passes through the same check as any store, and the timeout of 1 fails it. The
// marker is missing after that failure, so once the record is valid a second call does the work.
TEST_F(SettingsStoreTest, FillThatCannotStoreTriesAgainNextTime) {
    put("app", R"({"updateUrl": "", "closeTimeoutSeconds": 1})");
    EXPECT_EQ(error_text(fill_default_update_url(*db)), "Wartezeit beim Schließen muss zwischen 2 und 60 liegen.");
    EXPECT_EQ(stored("update.url_filled"), std::nullopt);
    EXPECT_EQ(stored("app"), R"({"updateUrl": "", "closeTimeoutSeconds": 1})");

    put("app", R"({"updateUrl": ""})");
    EXPECT_TRUE(must(fill_default_update_url(*db)));
    EXPECT_EQ(load_settings(*db).update_url, kDefaultUpdateUrl);
}

// The record is parsed once and kept: whichever way the stored record changes, the very next load
// must see it.
TEST_F(SettingsStoreTest, EveryChangeOfTheRecordIsSeenByTheNextLoad) {
    // Loads through the given connection before it writes, so both steps run on the same Database
    // object.
    auto store_theme = [&](Database& into, const std::string& theme) {
        Settings settings = load_settings(into);
        settings.theme = theme;
        ASSERT_OK(store_settings(into, settings));
    };
    struct Case {
        const char* how;
        std::function<void(const std::string& theme)> change;
    };
    // The cases share one table and depend on their order: the UPDATE matches nothing unless an
    // app row exists, and the cases before it have written one.
    const Case cases[] = {
        {"store_settings", [&](const std::string& theme) { store_theme(*db, theme); }},
        {"set_setting", [&](const std::string& theme) { put("app", R"({"theme":")" + theme + R"("})"); }},
        {"a batch of statements",
         [&](const std::string& theme) {
             ASSERT_OK(db->lock()->exec(R"(UPDATE settings SET value='{"theme":")" + theme + R"("}' WHERE key='app')"));
         }},
        {"another connection",
         [&](const std::string& theme) {
             // This write does not pass through db, so db cannot learn of it by watching its own
             // calls.
             auto other = must(open_database(dir / "pelvaro.db", clock));
             store_theme(*other, theme);
         }},
        {"a restored backup",
         [&](const std::string& theme) {
             // The wanted theme goes into the backup and is then replaced and loaded, so db holds
             // a different record when the restore brings the old one back.
             store_theme(*db, theme);
             must(backup_database(*db, dir / "backup.db"));
             store_theme(*db, "after-the-backup");
             EXPECT_EQ(load_settings(*db).theme, "after-the-backup");
             ASSERT_OK(restore_from_backup(*db, dir / "backup.db"));
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto theme = "theme-" + std::to_string(++n);
        // Puts a parsed record in place before the change. Without this load the next one might
        // have nothing outdated to return.
        load_settings(*db);
        c.change(theme);
        EXPECT_EQ(load_settings(*db).theme, theme) << c.how;
    }

    // Confirms that the record differs from the defaults, so the defaults after the DROP show that
    // the kept record is not served when the table is gone.
    EXPECT_NE(load_settings(*db), default_settings());
    ASSERT_OK(db->lock()->exec("DROP TABLE settings"));
    EXPECT_EQ(load_settings(*db), default_settings()) << "a table that cannot be read";
}

} // namespace
} // namespace pelvaro::store
