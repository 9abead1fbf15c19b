/*
 * Pins down the rules for an Overlay record in two separate stages. Reading with read_json checks
 * only JSON types and fills absent keys from default_overlay, so a record that reads well can
 * still be refused by validate_overlay, which checks items, anchor, number ranges and colours in
 * that order and reports the first failure. The two stages fail with different error kinds, json
 * and message. write_json fixes the key order, and the array form of the record depends on that
 * same order.
 */
#include "core/store/overlay.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::store {
namespace {

using base::json::parse;
using base::json::Value;
using test::error_text;
using test::must;

constexpr const char* kItemsMessage = "Overlay: Wähle mindestens einen Wert. Jeder darf nur einmal vorkommen.";
constexpr const char* kAnchorMessage = "Overlay: Unbekannte Position.";
constexpr const char* kColorMessage = "Overlay: Farben müssen HEX-Werte wie #8B5CF6 sein.";

// Parses and reads in one step. A read_json failure is handed back to the caller through TRY, so
// tests can inspect it, while the parse result is unwrapped by must because the texts used here
// are well-formed JSON.
Result<Overlay> read_overlay(std::string_view text) {
    Overlay overlay;
    TRY(read_json(must(parse(text)), overlay));
    return overlay;
}

// Checks the kind as well as the failure, so a validation error, which is of kind message, doesn't
// count as a refused read.
template <class T> bool fails_as_json(const Result<T>& result) {
    return !result.has_value() && result.error().kind() == base::CoreErrorKind::json;
}

TEST(OverlayDefaults, PassValidation) {
    ASSERT_OK(validate_overlay(default_overlay()));
}

// Cases that break two rules at once show which check runs first. Their assignments are often
// written in the opposite order to the checks, so the result can't depend on which field was
// changed first.
TEST(OverlayValidate, ReportsTheFirstFailingCheck) {
    struct Case {
        const char* name;
        void (*change)(Overlay&);
        const char* message;
    };
    const Case cases[] = {
        {"empty items", [](Overlay& o) { o.items.clear(); }, kItemsMessage},
        {"item twice",
         [](Overlay& o) {
             // Both values are known items, so only the repetition makes this list fail.
             o.items = {"fps", "fps"};
         },
         kItemsMessage},
        {"item in wrong case", [](Overlay& o) { o.items = {"FPS"}; }, kItemsMessage},
        {"unknown item after good ones",
         [](Overlay& o) {
             // The bad item comes last, so the check has to look at the whole list and not stop
             // after the first good value.
             o.items = {"fps", "clock", "disk"};
         },
         kItemsMessage},
        {"anchor in upper case", [](Overlay& o) { o.anchor = "TL"; }, kAnchorMessage},
        {"empty anchor", [](Overlay& o) { o.anchor = ""; }, kAnchorMessage},
        {"items before anchor",
         [](Overlay& o) {
             o.items.clear();
             o.anchor = "x";
         },
         kItemsMessage},
        {"anchor before ranges",
         [](Overlay& o) {
             o.anchor = "TL";
             o.font_size = 8;
         },
         kAnchorMessage},
        {"ranges before colours",
         [](Overlay& o) {
             // The interval is the last range in the table of limits below, yet it is still
             // reported ahead of the background colour.
             o.interval_ms = 0;
             o.background = "red";
         },
         "Overlay: Aktualisierung muss zwischen 500 und 10000 liegen."},
        {"offsetX before monitor",
         [](Overlay& o) {
             // Both fields are one past their upper limits, 15 and 2000; the offset is the one
             // reported.
             o.monitor = 16;
             o.offset_x = 2001;
         },
         "Overlay: Abstand muss zwischen 0 und 2000 liegen."},
        {"fontSize before opacity",
         [](Overlay& o) {
             o.opacity = 0;
             o.font_size = 49;
         },
         "Overlay: Schriftgröße muss zwischen 9 und 48 liegen."},
        {"background colour", [](Overlay& o) { o.background = "#abc"; }, kColorMessage},
        {"text colour", [](Overlay& o) { o.text = "#ABCDEG"; }, kColorMessage},
        {"accent colour", [](Overlay& o) { o.accent = "ABCDEF1"; }, kColorMessage},
    };
    for (const auto& c : cases) {
        // A fresh default record for each case keeps an earlier change from causing the failure.
        Overlay overlay = default_overlay();
        c.change(overlay);
        EXPECT_EQ(error_text(validate_overlay(overlay)), c.message) << c.name;
    }
}

TEST(OverlayValidate, AcceptsEveryItemAndAnchor) {
    Overlay overlay = default_overlay();
    // The reversed list holds every known item once, which shows that any order is accepted as
    // long as nothing repeats.
    overlay.items.assign(kOverlayItems.rbegin(), kOverlayItems.rend());
    ASSERT_OK(validate_overlay(overlay));
    for (auto anchor : {"tl", "tc", "tr", "br", "bc", "bl"}) {
        overlay.anchor = anchor;
        EXPECT_TRUE(validate_overlay(overlay).has_value()) << anchor;
    }
}

// Each field is set through a member pointer to its lowest and highest allowed value, then one
// step beyond. For fontSize, 9 and 48 pass while 49 and 8 fail with the range message.
TEST(OverlayValidate, RangesAreInclusiveAtBothEnds) {
    struct Case {
        const char* key;
        std::uint32_t Overlay::*member;
        std::uint32_t min;
        std::uint32_t max;
        const char* message;
    };
    const Case cases[] = {
        {"offsetX", &Overlay::offset_x, 0, 2000, "Overlay: Abstand muss zwischen 0 und 2000 liegen."},
        {"offsetY", &Overlay::offset_y, 0, 2000, "Overlay: Abstand muss zwischen 0 und 2000 liegen."},
        {"monitor", &Overlay::monitor, 0, 15, "Overlay: Bildschirm muss zwischen 0 und 15 liegen."},
        {"fontSize", &Overlay::font_size, 9, 48, "Overlay: Schriftgröße muss zwischen 9 und 48 liegen."},
        {"radius", &Overlay::radius, 0, 40, "Overlay: Rundung muss zwischen 0 und 40 liegen."},
        {"padding", &Overlay::padding, 0, 40, "Overlay: Innenabstand muss zwischen 0 und 40 liegen."},
        {"backgroundOpacity", &Overlay::background_opacity, 0, 100,
         "Overlay: Deckkraft muss zwischen 0 und 100 liegen."},
        {"opacity", &Overlay::opacity, 20, 100, "Overlay: Gesamtdeckkraft muss zwischen 20 und 100 liegen."},
        {"intervalMs", &Overlay::interval_ms, 500, 10000,
         "Overlay: Aktualisierung muss zwischen 500 und 10000 liegen."},
    };
    for (const auto& c : cases) {
        Overlay overlay = default_overlay();
        overlay.*c.member = c.min;
        EXPECT_TRUE(validate_overlay(overlay).has_value()) << c.key << " = " << c.min;
        overlay.*c.member = c.max;
        EXPECT_TRUE(validate_overlay(overlay).has_value()) << c.key << " = " << c.max;
        overlay.*c.member = c.max + 1;
        EXPECT_EQ(error_text(validate_overlay(overlay)), c.message) << c.key << " = " << c.max + 1;
        // With a minimum of 0 there is no smaller unsigned value: 0 - 1 would wrap to 4294967295
        // and test the upper limit a second time.
        if (c.min > 0) {
            overlay.*c.member = c.min - 1;
            EXPECT_EQ(error_text(validate_overlay(overlay)), c.message) << c.key << " = " << c.min - 1;
        }
    }
}

TEST(OverlayValidate, FailsOfKindMessage) {
    Overlay overlay = default_overlay();
    overlay.anchor = "middle";
    auto result = validate_overlay(overlay);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), base::CoreErrorKind::message);
}

// The rule counts bytes: a hash and then six hex digits in either case, seven bytes in total, with
// no trimming of spaces. Several refused texts are seven bytes long as well, so length alone can't
// decide. The literal with ä is split in two because a hex escape would otherwise swallow the c
// and d that follow it.
TEST(OverlayColor, IsHashAndSixHexDigits) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"#ABCDEF", true},
        {"#abcdef", true},
        {"#8B5cF6", true},
        {"#000000", true},
        {"#abc", false},
        {"#ABCDEG", false},
        {"ABCDEF1", false},
        {"#ABCDEF0", false},
        {"", false},
        {"#abcde\xC3", false},
        {"#ab\xC3\xA4"
         "cd",
         false}, // ä: seven bytes, not hex
        {" #abcdef", false},
        {"#abcde ", false},
        {"##abcde", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_hex_color(c.text), c.valid) << c.text;
}

TEST(OverlayRead, MissingKeysTakeDefaultsAndUnknownKeysAreSkipped) {
    EXPECT_EQ(must(read_overlay("{}")), default_overlay());

    Overlay expected = default_overlay();
    expected.enabled = true;
    EXPECT_EQ(must(read_overlay(R"({"enabled": true, "unknown": 5})")), expected);
    // Key names are case-sensitive. FONTSIZE holds a string, which would be refused if it were
    // taken for fontSize, but as an unknown key it is skipped whatever its value.
    EXPECT_EQ(must(read_overlay(R"({"enabled": true, "x": {"y": [null]}, "Anchor": 1, "FONTSIZE": "big"})")), expected);
}

TEST(OverlayRead, TakesValuesAsTheyAre) {
    // None of these values would pass validate_overlay. The font size is the largest 32-bit
    // unsigned number, so it fits the field although it is far above 48.
    Overlay overlay = must(read_overlay(
        R"({"items": ["nope", "nope"], "anchor": "middle", "fontSize": 4294967295, "background": "red"})"));
    EXPECT_EQ(overlay.items, (std::vector<std::string>{"nope", "nope"}));
    EXPECT_EQ(overlay.anchor, "middle");
    EXPECT_EQ(overlay.font_size, 4294967295u);
    EXPECT_EQ(overlay.background, "red");
    EXPECT_EQ(overlay.offset_x, 16u); // the rest stays default

    // An empty list counts as a given value and replaces the default items; only an absent key
    // brings the defaults in.
    EXPECT_TRUE(must(read_overlay(R"({"items": []})")).items.empty());
}

TEST(OverlayRead, RefusesWrongTypes) {
    struct Case {
        const char* text;
        const char* path;
    };
    // The path names the offending value, with a zero-based index inside lists: items[1] is the
    // second entry. 4294967296 is one more than the 32-bit field can hold, and null isn't treated
    // as an absent key.
    const Case cases[] = {
        {R"({"fontSize": 14.5})", "fontSize"},
        {R"({"offsetX": -1})", "offsetX"},
        {R"({"offsetY": 4294967296})", "offsetY"},
        {R"({"intervalMs": "1000"})", "intervalMs"},
        {R"({"enabled": 1})", "enabled"},
        {R"({"bold": null})", "bold"},
        {R"({"anchor": 5})", "anchor"},
        {R"({"accent": null})", "accent"},
        {R"({"items": "fps"})", "items"},
        {R"({"items": ["fps", 3]})", "items[1]"},
        {R"({"items": null})", "items"},
    };
    for (const auto& c : cases) {
        Overlay overlay = default_overlay();
        // The default is false, so a read that reset the record before failing would be noticed at
        // the end of the loop.
        overlay.enabled = true;
        auto result = read_json(must(parse(c.text)), overlay);
        ASSERT_FALSE(result.has_value()) << c.text;
        const auto* e = result.error().as<base::JsonError>();
        ASSERT_NE(e, nullptr) << c.text;
        EXPECT_EQ(e->path, c.path) << c.text;
        EXPECT_TRUE(overlay.enabled) << "a failed read leaves the record alone: " << c.text;
    }
    for (const char* text : {"null", "true", "5", "\"tl\""})
        EXPECT_TRUE(fails_as_json(read_overlay(text))) << text;
}

TEST(OverlayRead, ArrayFormListsTheValuesInKeyOrder) {
    EXPECT_EQ(must(read_overlay("[]")), default_overlay());

    Overlay expected = default_overlay();
    expected.enabled = true;
    expected.only_in_game = true;
    expected.items = {"clock"};
    // Three values fill the first three keys, enabled, onlyInGame and items; the keys after them
    // take their defaults.
    EXPECT_EQ(must(read_overlay(R"([true, true, ["clock"]])")), expected);

    // The second place belongs to onlyInGame, a bool, so the number is refused by position.
    EXPECT_TRUE(fails_as_json(read_overlay(R"([true, 5])")));
}

TEST(OverlayRead, ArrayFormTakesAtMost21Values) {
    // every key changed, so a value read into the wrong place shows
    Overlay changed{
        .enabled = true,
        .only_in_game = true,
        .items = {"clock", "fps"},
        .horizontal = true,
        .anchor = "bc",
        .offset_x = 1,
        .offset_y = 2,
        .monitor = 3,
        .font_size = 20,
        .bold = true,
        .labels = false,
        .bars = true,
        .alerts = false,
        .radius = 4,
        .padding = 5,
        .background_opacity = 6,
        .opacity = 50,
        .background = "#000001",
        .text = "#000002",
        .accent = "#000003",
        .interval_ms = 700,
    };
    // Dropping the keys from the written object gives the array form, which works only because
    // items() walks the keys in the order write_json set them.
    Value written = write_json(changed);
    Value array = Value::array();
    for (const auto& [key, value] : written.items())
        array.push_back(value);
    ASSERT_EQ(array.size(), 21u);

    Overlay read;
    ASSERT_OK(read_json(array, read));
    EXPECT_EQ(read, changed);

    // A 22nd value has no key to belong to. It is refused, not ignored, and the record read before
    // stays as it was.
    array.push_back(true);
    EXPECT_TRUE(fails_as_json(read_json(array, read)));
    EXPECT_EQ(read, changed);
}

TEST(OverlayWrite, WritesEveryKeyInOrderAndReadsBack) {
    Overlay overlay = default_overlay();
    overlay.items = {"gpuPower", "core"};
    overlay.anchor = "br";
    overlay.interval_ms = 10000;
    Value written = write_json(overlay);

    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "enabled", "onlyInGame",        "items",   "horizontal", "anchor", "offsetX", "offsetY",
                        "monitor", "fontSize",          "bold",    "labels",     "bars",   "alerts",  "radius",
                        "padding", "backgroundOpacity", "opacity", "background", "text",   "accent",  "intervalMs"}));
    // integers, not floating point numbers
    EXPECT_TRUE(written["intervalMs"].is_number_unsigned());

    // Starts from a record without the changes made above, so the comparison proves that they all
    // travelled through the JSON.
    Overlay read;
    ASSERT_OK(read_json(written, read));
    EXPECT_EQ(read, overlay);
}

} // namespace
} // namespace pelvaro::store
