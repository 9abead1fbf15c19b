/*
 * Declares the data and functions that decide what to do when games start or stop. The caller
 * keeps one AutomationState and passes it to decide_game_action on each pass, along with fresh
 * running programs, profiles and muted pairs. The returned variant names at most one action, and
 * notice_to_json turns it into JSON.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/profile.hpp"
#include "core/store/database.hpp"

namespace pelvaro::engine {

// What the game detection remembers between passes of the automation loop.
struct AutomationState {
    bool timer_armed = false;
    // Has meaning only while timer_armed is set; on the same clock as now_ms.
    std::int64_t timer_since = 0;
    // Id of the active profile once one of its games was seen; a restore needs it.
    std::optional<std::string> session_profile;
    std::map<std::string, std::int64_t> seen; // lower-case exe → first seen, ms
    // Lower-case exes already dealt with; each leaves the set when it stops running.
    std::set<std::string> handled;
};

struct AskNotice {
    std::string profile_id, profile_name, game, exe;
};
struct ActivateNotice {
    std::string profile_id, game;
};
struct InfoNotice {
    std::string game, active;
};
// Carries no id, since it concerns the profile that is active at that moment.
struct RestoreNotice {};
using GameNotice = std::variant<AskNotice, ActivateNotice, InfoNotice, RestoreNotice>;

struct ActiveProfile {
    std::string profile_id;
    std::string profile_name;
};

using MutedPairs = std::set<std::pair<std::string, std::string>>; // (lower-case exe, profile id)

struct GameCandidate {
    // Not owned: points into the profiles given to decide_game_action.
    const Profile* profile = nullptr;
    std::string game;
    std::string exe;
    std::int64_t first_seen = 0;
};

std::optional<GameNotice> decide_game_action(AutomationState& state, std::int64_t now_ms,
                                             const std::set<std::string>& running, const std::vector<Profile>& profiles,
                                             const std::optional<ActiveProfile>& active, const MutedPairs& muted);
void candidate_order(std::vector<GameCandidate>& candidates);
const GameCandidate* first_eligible_candidate(const std::vector<GameCandidate>& candidates, const MutedPairs& muted);
base::json::Value notice_to_json(const GameNotice& notice);

// Time that must pass without an own game before a restore, measured from the first pass that
// misses it.
inline constexpr std::int64_t kRestoreDelayMs = 10000;

Result<void> mute_prompt(store::Database& db, std::string_view exe, std::string_view profile_id);
Result<std::uint64_t> unmute_profile_prompts(store::Database& db, std::string_view profile_id);
Result<MutedPairs> list_muted_prompts(store::Database& db);
std::vector<Game> list_profile_games(store::Database& db);

} // namespace pelvaro::engine
