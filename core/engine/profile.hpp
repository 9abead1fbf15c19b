#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace pelvaro::engine {

using base::Result;

struct Game {
    std::string name;
    std::string exe;
    bool operator==(const Game&) const = default;
};

struct MeasureRef {
    std::string id;
    bool enabled = true;
    bool operator==(const MeasureRef&) const = default;
};

enum class Behavior { start, close, keep, optional };

struct ProgramRule {
    std::string name;
    std::string exe; // a program file name, or "wsl"
    std::optional<std::string> hint;
    Behavior behavior = Behavior::close;
    bool operator==(const ProgramRule&) const = default;
};

enum class AutoMode { off, ask, auto_ };

struct Profile {
    std::string id;
    std::string name;
    std::string description;
    std::string icon;
    std::string color;
    std::string kind;
    std::int32_t priority = 0;
    std::vector<Game> games;
    std::vector<MeasureRef> measures;
    std::vector<ProgramRule> programs;
    AutoMode auto_mode = AutoMode::ask;
    std::optional<std::string> auto_consent;
    bool restore_on_exit = true;
    bool restart_programs = true;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Profile&) const = default;
};

inline constexpr std::array<std::string_view, 10> PROFILE_ICONS{
    "gamepad", "crosshair", "bolt", "broadcast", "desktop", "trophy", "shield", "rocket", "headset", "moon"};
inline constexpr std::array<std::string_view, 5> PROFILE_KINDS{"gaming", "performance", "streaming", "desktop",
                                                               "custom"};

std::string_view behavior_word(Behavior behavior);
std::string_view auto_mode_word(AutoMode mode);

// Records are read strictly (every key but hint, unknown keys refused); the profile itself leniently
// (missing keys take defaults, unknown keys are skipped; name, icon, color and kind are required).
// An explicit null is refused for every key but autoConsent and hint.
Result<void> read_json(const base::json::Value& value, Game& out);
Result<void> read_json(const base::json::Value& value, MeasureRef& out);
Result<void> read_json(const base::json::Value& value, ProgramRule& out);
Result<void> read_json(const base::json::Value& value, Behavior& out);
Result<void> read_json(const base::json::Value& value, AutoMode& out);
Result<void> read_json(const base::json::Value& value, Profile& out);
Result<Profile> profile_from_json(const base::json::Value& value);
Result<Profile> profile_from_text(std::string_view text);

base::json::Value write_json(const Game& game);
base::json::Value write_json(const MeasureRef& ref);
base::json::Value write_json(const ProgramRule& rule); // no "hint" key without a hint
base::json::Value write_json(Behavior behavior);
base::json::Value write_json(AutoMode mode);
base::json::Value write_json(const Profile& profile);
// The compact form stored and hashed.
std::string profile_text(const Profile& profile);

Result<void> validate_profile(const Profile& profile);
Result<void> check_text_field(std::string_view label, std::string_view text, std::size_t min, std::size_t max);
Result<void> check_exe_name(std::string_view exe);

// 24 lower-case hexadecimal digits over measures, programs and the two restore flags.
std::string compute_fingerprint(const Profile& profile);
bool auto_consent_valid(const Profile& profile);

} // namespace pelvaro::engine
