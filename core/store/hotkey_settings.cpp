/*
 * Checks key combinations such as "Ctrl+Alt+KeyH" and supplies the default ones. validate_hotkeys
 * walks the map in order of action id, passes each non-empty combination to check_hotkey, and then
 * splits it again to compare it with those already taken. check_hotkey expects modifiers first and
 * the key last. The first broken rule ends the check with a German message, and nothing is stored
 * between calls.
 */
#include "core/store/hotkey_settings.hpp"

#include <algorithm>
#include <vector>

namespace pelvaro::store {
namespace {

constexpr std::string_view kTooManyKeys = "Eine Tastenkombination besteht aus höchstens drei Tasten: ein oder zwei aus "
                                          "Strg, Alt, Umschalt und Windows, dazu eine weitere.";
constexpr std::string_view kNeedsModifier = "Ohne Strg, Alt oder Windows-Taste sind nur F-Tasten möglich, sonst "
                                            "könntest du nicht mehr normal tippen.";

constexpr std::array<std::string_view, 4> kModifiers{"Ctrl", "Alt", "Shift", "Super"};
constexpr std::array<std::string_view, 13> kNamedKeys{
    "Insert",    "Delete",    "Home",       "End",   "PageUp", "PageDown",   "ArrowUp",
    "ArrowDown", "ArrowLeft", "ArrowRight", "Space", "Pause",  "ScrollLock",
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool has_prefix_and_one(std::string_view key, std::string_view prefix, char low, char high) {
    // Exactly one character may follow the prefix: "KeyB" passes, "Key" and "KeyBB" do not. The
    // size test runs first, so back() is not called on an empty key.
    return key.size() == prefix.size() + 1 && key.starts_with(prefix) && key.back() >= low && key.back() <= high;
}

bool is_key(std::string_view key) {
    return has_prefix_and_one(key, "Key", 'A', 'Z') || has_prefix_and_one(key, "Digit", '0', '9') ||
           has_prefix_and_one(key, "Numpad", '0', '9') || is_function_key(key) ||
           std::ranges::find(kNamedKeys, key) != kNamedKeys.end();
}

// The result has at least one part, which check_hotkey relies on when it calls back(): "" gives
// one empty part and "Ctrl+" gives "Ctrl" and "". The parts are views into the given text, which
// must outlive them.
std::vector<std::string_view> split_parts(std::string_view combination) {
    std::vector<std::string_view> parts;
    while (true) {
        auto plus = combination.find('+');
        parts.push_back(combination.substr(0, plus));
        if (plus == combination.npos)
            return parts;
        combination.remove_prefix(plus + 1);
    }
}

} // namespace

HotkeyMap default_hotkeys() {
    // Actions missing here start without a hotkey.
    return {{"benchmark", "Ctrl+Alt+KeyB"}, {"overlay", "Ctrl+Alt+KeyH"}, {"window", "Ctrl+Alt+KeyP"}};
}

bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key[0] != 'F')
        return false;
    auto digits = key.substr(1);
    if (!std::ranges::all_of(digits, is_digit))
        return false;
    // read as an unsigned number: leading zeros are fine, a huge number is not a key
    unsigned long long number = 0;
    for (char c : digits) {
        number = number * 10 + static_cast<unsigned>(c - '0');
        // Leaving at the first value above 24 also keeps a long row of digits from overflowing.
        // "F12" runs through 1 and 12 and passes, "F25" stops at 25, and "F0" ends at 0 and fails
        // below.
        if (number > 24)
            return false;
    }
    return number >= 1;
}

Result<void> check_hotkey(std::string_view combination) {
    auto parts = split_parts(combination);
    if (parts.size() > 3)
        return base::fail(base::message_error(kTooManyKeys));
    std::string_view key = parts.back();
    parts.pop_back();
    // Looks for each modifier among those before it: in "Ctrl+Ctrl+KeyB" the second one is found
    // at index 0.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (std::find(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i), parts[i]) !=
            parts.begin() + static_cast<std::ptrdiff_t>(i))
            return base::fail(base::message_error(kTooManyKeys));
    for (auto modifier : parts)
        if (std::ranges::find(kModifiers, modifier) == kModifiers.end())
            return base::fail(base::message_error(kTooManyKeys));
    if (!is_key(key))
        return base::fail(base::message_error(kTooManyKeys));
    // Shift alone counts as no modifier, since Shift with a letter is normal typing. "Shift+KeyA"
    // is refused, while "Shift+F5", "F5" and "Ctrl+KeyA" pass.
    bool weak_modifiers = parts.empty() || (parts.size() == 1 && parts[0] == "Shift");
    if (weak_modifiers && !is_function_key(key))
        return base::fail(base::message_error(kNeedsModifier));
    return {};
}

Result<void> validate_hotkeys(const HotkeyMap& hotkeys) {
    std::vector<std::vector<std::string_view>> taken;
    for (const auto& [action, combination] : hotkeys) {
        if (std::ranges::find(kHotkeyActions, std::string_view(action), &HotkeyAction::id) == kHotkeyActions.end())
            return base::fail(base::message_error("Unbekannte Aktion für eine Tastenkombination."));
        // Skipped before the duplicate test, so several actions can be without a hotkey.
        if (combination.empty())
            continue;
        TRY(check_hotkey(combination));
        auto parts = split_parts(combination);
        // Sorting makes the order of modifiers irrelevant: "Ctrl+Alt+KeyB" and "Alt+Ctrl+KeyB"
        // both become Alt, Ctrl, KeyB and therefore clash.
        std::ranges::sort(parts);
        if (std::ranges::find(taken, parts) != taken.end())
            return base::fail(
                base::message_error("Diese Tastenkombination ist schon für eine andere Aktion vergeben."));
        taken.push_back(std::move(parts));
    }
    return {};
}

} // namespace pelvaro::store
