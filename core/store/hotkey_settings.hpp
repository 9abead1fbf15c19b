#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::store {

using base::Result;

// Action id to combination text ("Ctrl+Alt+KeyH"); empty or absent means no hotkey.
// Sorted by action id, the order in which it is written and checked.
using HotkeyMap = std::map<std::string, std::string>;

struct HotkeyAction {
    std::string_view id;
    std::string_view label;
};

inline constexpr std::array<HotkeyAction, 6> kHotkeyActions{{
    {"overlay", "Overlay ein oder aus"},
    {"overlayPosition", "Overlay an die nächste Position"},
    {"window", "Pelvaro zeigen oder verbergen"},
    {"benchmark", "Messung starten oder beenden"},
    {"analysis", "Systemanalyse starten"},
    {"profileOff", "Aktives Profil zurücksetzen"},
}};

HotkeyMap default_hotkeys();
bool is_function_key(std::string_view key);
Result<void> check_hotkey(std::string_view combination);
Result<void> validate_hotkeys(const HotkeyMap& hotkeys);

} // namespace pelvaro::store
