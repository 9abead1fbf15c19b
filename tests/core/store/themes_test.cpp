/*
 * Checks the rules for a theme, its storage in the themes table, and its exchange as file text and
 * JSON. validate_theme is first probed alone, with a valid theme spoiled in one way per case. The
 * database tests then store through store_theme and compare with load_themes or with raw columns,
 * under a controlled clock and time zone so that timestamps are fixed text. Importing a file ends
 * in the same check as storing, and removing a theme may also rewrite the settings record, so the
 * two stores are tested together.
 */
#include "core/store/themes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "core/store/settings.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/time_zone.hpp"

namespace pelvaro::store {

// Readable failure output; internal, so it cannot clash with another test's.
[[maybe_unused]] static void PrintTo(const Theme& theme, std::ostream* out) {
    *out << base::json::write_compact(write_json(theme));
}

namespace {

using namespace std::chrono;
using test::error_text;
using test::must;

// Expected when the number of colours is not eleven, whichever key is missing or extra.
const char* const kWrongCount = "Das Design enthält nicht genau die elf erwarteten Farben.";

// Expected when the number is right but the given key is absent or its value malformed.
std::string bad_color(std::string_view key) {
    return "Die Farbe „" + std::string(key) + "“ fehlt oder ist kein HEX-Wert wie #8B5CF6.";
}

// Eleven different colours, so a mix-up of keys shows.
std::map<std::string, std::string> colors() {
    return {
        {"background", "#101010"}, {"sidebar", "#202020"}, {"card", "#303030"},  {"primary", "#8B5CF6"},
        {"secondary", "#404040"},  {"accent", "#505050"},  {"text", "#FAFAFA"},  {"muted", "#606060"},
        {"border", "#707070"},     {"button", "#808080"},  {"hover", "#909090"},
    };
}

// The empty id makes store_theme create one. Tests that need a certain id set it afterwards.
Theme theme(std::string name) {
    return Theme{.id = "", .name = std::move(name), .colors = colors()};
}

// Returns the first column of the first row. The statement is declared after the lock and so is
// destroyed before it, while the database is still locked.
std::string column(Database& db, const std::string& sql) {
    auto lock = db.lock();
    auto stmt = must(lock->prepare(sql));
    EXPECT_TRUE(must(stmt.step())) << sql;
    return must(stmt.column_text(0));
}

TEST(ValidateTheme, Cases) {
    struct Case {
        const char* what;
        std::function<void(Theme&)> change;
        std::string expected; // empty: valid
    };
    const Case cases[] = {
        {"a plain theme", [](Theme&) {}, ""},
        {"60 characters after trimming", [](Theme& t) { t.name = "  " + std::string(60, 'x') + "\t"; }, ""},
        {"60 characters of two bytes",
         [](Theme& t) {
             // 60 times two bytes make 120 bytes, which must pass, because the limit of 60 counts
             // characters.
             t.name.clear();
             for (int i = 0; i < 60; ++i)
                 t.name += "ä";
         },
         ""},
        {"61 characters after trimming", [](Theme& t) { t.name = " " + std::string(61, 'x') + " "; },
         "Der Name muss 1 bis 60 Zeichen lang sein."},
        {"blanks only", [](Theme& t) { t.name = "   "; }, "Der Name muss 1 bis 60 Zeichen lang sein."},
        {"empty name", [](Theme& t) { t.name = ""; }, "Der Name muss 1 bis 60 Zeichen lang sein."},
        {"the name is checked before the colours",
         [](Theme& t) {
             // Both parts are now wrong, and just the message about the name may come back.
             t.name = "";
             t.colors.clear();
         },
         "Der Name muss 1 bis 60 Zeichen lang sein."},
        {"ten colours", [](Theme& t) { t.colors.erase("card"); }, kWrongCount},
        {"twelve colours", [](Theme& t) { t.colors["shadow"] = "#000000"; }, kWrongCount},
        {"hover replaced by another key",
         [](Theme& t) {
             // One key out and one in keeps the count at eleven, so the count check passes and the
             // search for the expected keys finds hover missing. The surplus shadow is not what
             // gets reported.
             t.colors.erase("hover");
             t.colors["shadow"] = "#000000";
         },
         bad_color("hover")},
        {"lower-case digits", [](Theme& t) { t.colors["card"] = "#8b5cf6"; }, ""},
        {"five digits", [](Theme& t) { t.colors["card"] = "#8B5CF"; }, bad_color("card")},
        {"seven characters without #", [](Theme& t) { t.colors["card"] = "8B5CF6A"; }, bad_color("card")},
        {"a letter beyond f", [](Theme& t) { t.colors["card"] = "#8B5CG6"; }, bad_color("card")},
        {"seven digits", [](Theme& t) { t.colors["card"] = "#8B5CF6A"; }, bad_color("card")},
        // the defined order puts background before accent, the alphabet does not
        {"first bad key in the defined order",
         [](Theme& t) {
             t.colors["accent"] = "";
             t.colors["background"] = "";
         },
         bad_color("background")},
    };
    for (const auto& c : cases) {
        // A fresh valid theme for each case, so that changes do not add up.
        Theme t = theme("Nacht");
        c.change(t);
        auto result = validate_theme(t);
        if (c.expected.empty())
            EXPECT_TRUE(result.has_value()) << c.what << ": " << error_text(result);
        else
            EXPECT_EQ(error_text(result), c.expected) << c.what;
    }
}

class ThemesTest : public test::StoreTest {
protected:
    // The tests compare updated_at as text with the offset +00:00, which must not depend on the
    // zone of the machine they run on.
    test::ScopedTimeZone zone{"UTC0"};
};

TEST_F(ThemesTest, StoreTrimsTheNameAndGivesANewId) {
    auto stored = must(store_theme(*db, theme("  Nacht \n")));

    EXPECT_EQ(stored.name, "Nacht");
    // 7 characters for the prefix custom- and 36 for a UUID with its hyphens.
    ASSERT_EQ(stored.id.size(), 7u + 36u);
    EXPECT_TRUE(stored.id.starts_with("custom-")) << stored.id;
    // In a UUID the version digit follows 8 digits, a hyphen, 4 digits and a hyphen: 8 + 1 + 4 + 1
    // = 14. A 4 there marks a random UUID.
    EXPECT_EQ(stored.id[7 + 14], '4') << stored.id;
    EXPECT_EQ(must(load_themes(*db)), std::vector<Theme>{stored});
    // The column holds the colours alone, as compact JSON with its keys in alphabetical order.
    EXPECT_EQ(column(*db, "SELECT colors FROM themes"),
              R"({"accent":"#505050","background":"#101010","border":"#707070","button":"#808080",)"
              R"("card":"#303030","hover":"#909090","muted":"#606060","primary":"#8B5CF6",)"
              R"("secondary":"#404040","sidebar":"#202020","text":"#FAFAFA"})");
    EXPECT_EQ(column(*db, "SELECT updated_at FROM themes"), "2023-11-14T22:13:20+00:00");

    // Names need not be unique: the same name with an empty id gives another row instead of
    // updating the first.
    EXPECT_NE(must(store_theme(*db, theme("Nacht"))).id, stored.id);
}

TEST_F(ThemesTest, StoringAKnownIdUpdatesTheRow) {
    auto first = must(store_theme(*db, theme("Nacht")));
    // Moves the clock so that the update shows in the timestamp, from 22:13:20 to 23:13:20.
    clock.advance(hours(1));
    Theme changed = theme("Tag");
    changed.id = first.id;
    changed.colors["card"] = "#ABCDEF";

    auto second = must(store_theme(*db, changed));

    EXPECT_EQ(second, changed);
    EXPECT_EQ(must(load_themes(*db)), std::vector<Theme>{changed});
    EXPECT_EQ(column(*db, "SELECT updated_at FROM themes"), "2023-11-14T23:13:20+00:00");
}

// An id that is set is kept even without the custom- prefix and without a matching row.
TEST_F(ThemesTest, AnUnknownIdIsStoredAsGiven) {
    Theme own = theme("Eigen");
    own.id = "mine";
    must(store_theme(*db, own));
    EXPECT_EQ(must(load_themes(*db)), std::vector<Theme>{own});
}

TEST_F(ThemesTest, AFailedStoreLeavesTheTableAlone) {
    auto kept = must(store_theme(*db, theme("Nacht")));
    // The copy keeps the id of the stored row, so a write made before the check would overwrite
    // that row and show below.
    Theme broken = kept;
    broken.name = "Kaputt";
    broken.colors.erase("hover");

    EXPECT_EQ(error_text(store_theme(*db, broken)), kWrongCount);
    EXPECT_EQ(must(load_themes(*db)), std::vector<Theme>{kept});
}

TEST_F(ThemesTest, LoadSortsByNameIgnoringCase) {
    // Stored in the opposite order, so the expected result cannot come from the order of
    // insertion.
    auto beta = must(store_theme(*db, theme("beta")));
    auto alpha = must(store_theme(*db, theme("Alpha")));
    EXPECT_EQ(must(load_themes(*db)), (std::vector<Theme>{alpha, beta}));
}

TEST_F(ThemesTest, LoadFailsOnUnreadableColors) {
    // Inserted past store_theme, with an array where an object of colours belongs. Such a row
    // fails the whole load, unlike a bad settings record, which turns into defaults.
    must(db->lock()->exec("INSERT INTO themes VALUES('custom-x','X','[\"#101010\"]','2024-01-01T00:00:00+00:00');"));
    auto loaded = load_themes(*db);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), base::CoreErrorKind::json);
}

TEST_F(ThemesTest, RemovingTheChosenThemeFallsBackToTheDefault) {
    auto chosen = must(store_theme(*db, theme("Nacht")));
    auto other = must(store_theme(*db, theme("Tag")));
    Settings settings = load_settings(*db);
    settings.theme = chosen.id;
    // A second changed field, to show that the removal resets the theme and keeps the rest of the
    // record.
    settings.reduce_motion = true;
    ASSERT_OK(store_settings(*db, settings));

    ASSERT_OK(remove_theme(*db, chosen.id));

    EXPECT_EQ(must(load_themes(*db)), std::vector<Theme>{other});
    // The expected record is the stored one with just the theme replaced by the fallback.
    settings.theme = "dark-violet";
    EXPECT_EQ(load_settings(*db), settings);
}

TEST_F(ThemesTest, RemovingAnotherThemeLeavesTheSetting) {
    auto chosen = must(store_theme(*db, theme("Nacht")));
    auto other = must(store_theme(*db, theme("Tag")));
    Settings settings = load_settings(*db);
    settings.theme = chosen.id;
    ASSERT_OK(store_settings(*db, settings));

    ASSERT_OK(remove_theme(*db, other.id));
    // Removing an id without a row counts as success and does not touch the chosen theme either.
    ASSERT_OK(remove_theme(*db, "custom-does-not-exist"));

    EXPECT_EQ(must(load_themes(*db)), std::vector<Theme>{chosen});
    EXPECT_EQ(load_settings(*db).theme, chosen.id);
}

// The id is left out of the file, so an import cannot hit the row of the original. Members are
// sorted here, while write_json puts id, name and colors in that order.
TEST_F(ThemesTest, FileTextIsPrettySortedAndWithoutId) {
    Theme t = theme("Nacht");
    t.id = "custom-00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(must(theme_file_text(t)), R"({
  "colors": {
    "accent": "#505050",
    "background": "#101010",
    "border": "#707070",
    "button": "#808080",
    "card": "#303030",
    "hover": "#909090",
    "muted": "#606060",
    "primary": "#8B5CF6",
    "secondary": "#404040",
    "sidebar": "#202020",
    "text": "#FAFAFA"
  },
  "format": "vokttheme",
  "name": "Nacht",
  "version": 1
})");

    // Exporting validates too, so a broken theme gives an error and no text.
    t.colors.erase("text");
    EXPECT_EQ(error_text(theme_file_text(t)), kWrongCount);
}

TEST_F(ThemesTest, ExportAndImportGiveASecondTheme) {
    auto original = must(store_theme(*db, theme("Nacht")));

    // Same name and colours as the original, yet the import must add a row and not replace one.
    auto imported = must(import_theme_file(*db, must(theme_file_text(original))));

    EXPECT_NE(imported.id, original.id);
    EXPECT_TRUE(imported.id.starts_with("custom-")) << imported.id;
    EXPECT_EQ(imported.name, original.name);
    EXPECT_EQ(imported.colors, original.colors);
    EXPECT_EQ(must(load_themes(*db)).size(), 2u);
}

TEST_F(ThemesTest, ImportRefusesWhatIsNoThemeFile) {
    // Name and colours are valid in the files built here, so format and version alone decide about
    // them.
    const std::string colors_json = base::json::write_compact(base::json::write_json(colors()));
    auto file = [&](const std::string& members) {
        return "{" + members + R"(,"name":"X","colors":)" + colors_json + "}";
    };
    // The version has to be the integer 1: 1.0 and the string are refused like 2. The format is
    // compared with its case, and a top level that is no object gets the same message.
    const std::string refused[] = {
        file(R"("format":"vokttheme","version":2)"),
        file(R"("format":"vokttheme","version":1.0)"),
        file(R"("format":"vokttheme","version":"1")"),
        file(R"("format":"vokttheme","version":-1)"),
        file(R"("format":"vokttheme")"),
        file(R"("version":1)"),
        file(R"("format":"VOKTTHEME","version":1)"),
        "[]",
        "\"vokttheme\"",
    };
    for (const auto& text : refused)
        EXPECT_EQ(error_text(import_theme_file(*db, text)), "Die Datei ist kein Pelvaro-Design.") << text;

    struct Unreadable {
        const char* what;
        std::string text;
    };
    // These are broken JSON, or carry a proper format and version but a member that is missing or
    // of the wrong type. They end in an error of kind json instead of the message above.
    const Unreadable unreadable[] = {
        {"no JSON", R"({"format":"vokttheme",)"},
        {"name of wrong type", R"({"format":"vokttheme","version":1,"name":5,"colors":)" + colors_json + "}"},
        {"colors missing", R"({"format":"vokttheme","version":1,"name":"X"})"},
        {"a colour of wrong type", R"({"format":"vokttheme","version":1,"name":"X","colors":{"card":1}})"},
    };
    for (const auto& c : unreadable) {
        auto imported = import_theme_file(*db, c.text);
        ASSERT_FALSE(imported) << c.what;
        EXPECT_EQ(imported.error().kind(), base::CoreErrorKind::json) << c.what << ": " << error_text(imported);
    }

    // a readable file with a bad theme is refused by the store's check
    EXPECT_EQ(error_text(import_theme_file(*db, R"({"format":"vokttheme","version":1,"name":"X","colors":{}})")),
              kWrongCount);
    // None of the refused imports, including the last one, left a row behind.
    EXPECT_TRUE(must(load_themes(*db)).empty());
}

// theme_from_json looks at the shape alone: one colour is enough here, though validate_theme
// demands eleven. A missing id becomes the empty string, which store_theme takes as a request for
// a new one.
TEST(ThemeJson, IdIsOptionalNameAndColorsRequired) {
    auto value = must(base::json::parse(R"({"name":"Nacht","colors":{"card":"#303030"}})"));
    EXPECT_EQ(must(theme_from_json(value)), (Theme{.id = "", .name = "Nacht", .colors = {{"card", "#303030"}}}));

    for (const char* text : {R"({"colors":{}})", R"({"name":"Nacht"})"}) {
        auto read = theme_from_json(must(base::json::parse(text)));
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().kind(), base::CoreErrorKind::json) << text;
    }

    Theme t{.id = "custom-1", .name = "Nacht", .colors = {{"card", "#303030"}}};
    EXPECT_EQ(base::json::write_compact(write_json(t)),
              R"({"id":"custom-1","name":"Nacht","colors":{"card":"#303030"}})");
}

} // namespace
} // namespace pelvaro::store
