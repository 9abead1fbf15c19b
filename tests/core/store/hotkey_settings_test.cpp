/*
 * Tests for the rules on keyboard shortcuts, from a single key name up to the whole map of
 * actions. A combination is first judged by its form and then by whether its modifiers suffice for
 * the key. The map check applies this to each action in the order of the ids and stops at the
 * first failure, so the tables below fix which message wins when several things are wrong. The
 * messages are compared word for word.
 */
#include "core/store/hotkey_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::store {
namespace {

using test::error_text;

// The answer to a malformed combination: too many or repeated modifiers, an unknown name, an empty
// part or a missing key.
constexpr const char* kM1 = "Eine Tastenkombination besteht aus höchstens drei Tasten: ein oder zwei aus Strg, Alt, "
                            "Umschalt und Windows, dazu eine weitere.";
// The answer to a combination that is well formed but has no modifier, or only Shift, on a key
// that is not a function key.
constexpr const char* kM2 = "Ohne Strg, Alt oder Windows-Taste sind nur F-Tasten möglich, sonst könntest du nicht "
                            "mehr normal tippen.";
constexpr const char* kTaken = "Diese Tastenkombination ist schon für eine andere Aktion vergeben.";
constexpr const char* kUnknownAction = "Unbekannte Aktion für eine Tastenkombination.";

TEST(HotkeyCheck, AcceptsModifiersWithAnyKeyAndFunctionKeysAlone) {
    // The modifiers may come in either order, and a leading zero as in F05 is accepted. Shift+F5
    // passes because a function key needs no modifier at all, while the other keys here come with
    // Ctrl, Alt or Super.
    for (const char* combination : {
             "F13",
             "F1",
             "F24",
             "F05",
             "Shift+F5",
             "Alt+KeyA",
             "Super+KeyD",
             "Ctrl+Shift+KeyA",
             "Shift+Ctrl+KeyA",
             "Ctrl+Alt+Numpad7",
             "Ctrl+KeyZ",
             "Alt+Digit0",
             "Ctrl+Digit9",
             "Super+Numpad0",
             "Ctrl+Insert",
             "Ctrl+Delete",
             "Ctrl+Home",
             "Ctrl+End",
             "Ctrl+PageUp",
             "Ctrl+PageDown",
             "Alt+ArrowUp",
             "Alt+ArrowDown",
             "Alt+ArrowLeft",
             "Alt+ArrowRight",
             "Ctrl+Space",
             "Ctrl+Pause",
             "Ctrl+ScrollLock",
             "Shift+Super+F12",
             "Ctrl+Alt+F24",
         })
        EXPECT_TRUE(check_hotkey(combination).has_value())
            << combination << ": " << error_text(check_hotkey(combination));
}

TEST(HotkeyCheck, RefusesWithTheMatchingMessage) {
    struct Case {
        const char* combination;
        const char* message;
    };
    // Names have to match exactly, including capitals, and spaces around the plus are not trimmed.
    // At most two different modifiers are allowed, so Ctrl+Alt+Super+F1 fails by its form although
    // F1 alone would pass. The key has to be the last part, which rules out KeyA+Ctrl.
    const Case cases[] = {
        // no modifier, or Shift alone, only for function keys
        {"KeyA", kM2},
        {"Shift+KeyA", kM2},
        {"Space", kM2},
        {"Shift+ArrowUp", kM2},
        {"Digit1", kM2},
        // malformed
        {"Ctrl+Alt+Shift+KeyA", kM1},
        {"Ctrl+Alt+Super+F1", kM1},
        {"Ctrl+Ctrl+KeyA", kM1},
        {"Shift+Shift+F5", kM1},
        {"ctrl+KeyA", kM1},
        {"Control+KeyA", kM1},
        {"Win+KeyA", kM1},
        {"Ctrl + KeyA", kM1},
        {"Ctrl+", kM1},
        {"+KeyA", kM1},
        {"Ctrl++KeyA", kM1},
        {"Ctrl+KeyA+", kM1},
        {"", kM1},
        {"Ctrl+Alt", kM1},
        {"Ctrl+Shift", kM1},
        {"Ctrl+F25", kM1},
        {"Ctrl+F0", kM1},
        {"Ctrl+Key1", kM1},
        {"Ctrl+KeyAA", kM1},
        {"Ctrl+Keya", kM1},
        {"Ctrl+Key", kM1},
        {"Ctrl+Digit10", kM1},
        {"Ctrl+NumpadA", kM1},
        {"Ctrl+f5", kM1},
        {"Ctrl+space", kM1},
        {"Ctrl+Escape", kM1},
        {"KeyA+Ctrl", kM1},
        // a malformed key is reported before the missing modifier
        {"Shift+KeyAA", kM1},
        {"F25", kM1},
    };
    for (const auto& c : cases) {
        auto result = check_hotkey(c.combination);
        ASSERT_FALSE(result.has_value()) << c.combination;
        // The kind is message, so the text is the app's own wording, without a prefix such as the
        // one database errors carry.
        EXPECT_EQ(result.error().kind(), base::CoreErrorKind::message) << c.combination;
        EXPECT_EQ(error_text(result), c.message) << c.combination;
    }
}

TEST(HotkeyFunctionKey, IsFAndANumberFrom1To24) {
    struct Case {
        const char* key;
        bool valid;
    };
    // The digits are read as a number, so F0024 counts as 24 and leading zeros do no harm. The
    // last entry has far more digits than a built-in integer can hold and must be refused instead
    // of wrapping around into the valid range.
    const Case cases[] = {
        {"F1", true},    {"F9", true},   {"F10", true},
        {"F24", true},   {"F05", true},  {"F0024", true},
        {"F0", false},   {"F00", false}, {"F25", false},
        {"F100", false}, {"F", false},   {"f1", false},
        {"F-1", false},  {"F 1", false}, {"F1a", false},
        {"FF1", false},  {"", false},    {"F99999999999999999999999", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_function_key(c.key), c.valid) << c.key;
}

TEST(HotkeyMapValidate, DefaultsPass) {
    HotkeyMap defaults = default_hotkeys();
    // Only three actions come with a combination, the others are absent from the map. The
    // comparison fixes the exact defaults, and the check after it makes sure that they obey the
    // rules applied to a user's own choice.
    EXPECT_EQ(defaults,
              (HotkeyMap{{"overlay", "Ctrl+Alt+KeyH"}, {"window", "Ctrl+Alt+KeyP"}, {"benchmark", "Ctrl+Alt+KeyB"}}));
    ASSERT_OK(validate_hotkeys(defaults));
}

TEST(HotkeyMapValidate, AcceptsEveryActionAndEmptyCombinations) {
    // Holds each action id that these tests treat as known. An id missing from validate_hotkeys
    // would fail here as an unknown action.
    HotkeyMap all{
        {"overlay", "Ctrl+Alt+KeyH"}, {"overlayPosition", "Ctrl+Alt+KeyO"},
        {"window", "Ctrl+Alt+KeyP"},  {"benchmark", "Ctrl+Alt+KeyB"},
        {"analysis", "F9"},           {"profileOff", "Shift+F9"},
    };
    ASSERT_OK(validate_hotkeys(all));
    ASSERT_OK(validate_hotkeys({}));
    ASSERT_OK(validate_hotkeys({{"profileOff", ""}}));
    // empty combinations are no hotkey, so two of them do not collide
    ASSERT_OK(validate_hotkeys({{"overlay", ""}, {"window", ""}, {"analysis", "Ctrl+KeyA"}}));
    // the same key with other modifiers is another combination
    ASSERT_OK(validate_hotkeys({{"overlay", "Ctrl+KeyH"}, {"window", "Ctrl+Alt+KeyH"}, {"analysis", "Alt+KeyH"}}));
}

TEST(HotkeyMapValidate, ReportsTheFirstFailureInActionOrder) {
    struct Case {
        const char* name;
        HotkeyMap hotkeys;
        const char* message;
    };
    // The map is walked by sorted action id, not in the order written here. An entry fails first
    // on an unknown id, even with an empty combination, then on a bad combination, then on one
    // already taken by any earlier entry, not just the one before. Combinations are compared
    // without regard to the order of the modifiers. In the last case analysis passes, benchmark
    // fails with Shift+KeyB, and the duplicate at overlay is not reached.
    const Case cases[] = {
        {"same combination", {{"overlay", "Ctrl+Alt+KeyH"}, {"window", "Ctrl+Alt+KeyH"}}, kTaken},
        {"same parts in another order", {{"overlay", "Ctrl+Alt+KeyH"}, {"window", "Alt+Ctrl+KeyH"}}, kTaken},
        {"taken by a non-adjacent entry",
         {{"analysis", "Shift+F5"}, {"benchmark", "Ctrl+KeyB"}, {"profileOff", ""}, {"window", "Shift+F5"}},
         kTaken},
        {"unknown action", {{"nope", "Ctrl+KeyN"}}, kUnknownAction},
        {"unknown action with empty combination", {{"nope", ""}}, kUnknownAction},
        {"action ids are case-sensitive", {{"Overlay", "Ctrl+KeyO"}}, kUnknownAction},
        {"bad combination", {{"overlay", "Ctrl+Ctrl+KeyH"}}, kM1},
        // analysis sorts before window
        {"analysis first", {{"window", "Ctrl+Alt+KeyP"}, {"analysis", "KeyA"}}, kM2},
        {"unknown action sorts first", {{"aaa", ""}, {"analysis", "KeyA"}}, kUnknownAction},
        {"bad combination sorts first", {{"zzz", ""}, {"analysis", "KeyA"}}, kM2},
        // overlay is taken before window's bad combination is seen
        {"duplicate before bad combination",
         {{"benchmark", "Ctrl+Alt+KeyH"}, {"overlay", "Alt+Ctrl+KeyH"}, {"window", "KeyA"}},
         kTaken},
        {"bad combination before duplicate",
         {{"analysis", "Ctrl+Alt+KeyH"}, {"benchmark", "Shift+KeyB"}, {"overlay", "Alt+Ctrl+KeyH"}},
         kM2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(validate_hotkeys(c.hotkeys)), c.message) << c.name;
}

} // namespace
} // namespace pelvaro::store
