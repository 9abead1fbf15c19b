/*
 * Turns the set of running programs into at most one notice per pass: ask, activate, inform or
 * restore. decide_game_action first brings the remembered state in line with what runs now, then
 * settles the active profile, and only after that weighs newly started games. Candidates are
 * sorted, and the first one that consent and muting allow wins. The prompt functions store and
 * read the muted pairs that a caller hands in, so the decision itself never touches the database.
 */
#include "core/engine/game_decision.hpp"

#include <algorithm>

#include "core/base/text.hpp"
#include "core/engine/profile_store.hpp"

namespace pelvaro::engine {
namespace {

// Points into the profiles vector of the caller, so it may not outlive that vector.
struct IndexEntry {
    const Profile* profile;
    std::string game;
};

} // namespace

// Higher priority wins, then the game seen earlier, then the profile name. With priorities 0 and
// 10 the 10 comes first even if its game started later.
void candidate_order(std::vector<GameCandidate>& candidates) {
    std::ranges::stable_sort(candidates, [](const GameCandidate& a, const GameCandidate& b) {
        if (a.profile->priority != b.profile->priority)
            return a.profile->priority > b.profile->priority;
        if (a.first_seen != b.first_seen)
            return a.first_seen < b.first_seen;
        return a.profile->name < b.profile->name; // bytes: capitals first
    });
}

// Expects candidates in the order of candidate_order and returns a pointer into that vector, or
// null if none qualifies. Muting silences the question only: a profile with valid consent passes
// although its pair is muted. A profile set to auto whose consent no longer matches is treated
// like one that asks.
const GameCandidate* first_eligible_candidate(const std::vector<GameCandidate>& candidates, const MutedPairs& muted) {
    for (const auto& c : candidates) {
        if (c.profile->auto_mode == AutoMode::off)
            continue;
        if (auto_consent_valid(*c.profile) || !muted.contains({c.exe, c.profile->id}))
            return &c;
    }
    return nullptr;
}

// The names in running must be lower case, because they are compared directly with the lower-cased
// index keys. State is changed even when nothing is returned, so one call belongs to one pass.
std::optional<GameNotice> decide_game_action(AutomationState& state, std::int64_t now_ms,
                                             const std::set<std::string>& running, const std::vector<Profile>& profiles,
                                             const std::optional<ActiveProfile>& active, const MutedPairs& muted) {
    // Several profiles may list the same exe, so each key holds a list.
    std::map<std::string, std::vector<IndexEntry>> index;
    for (const auto& profile : profiles)
        for (const auto& game : profile.games)
            index[base::to_lower(game.exe)].push_back({&profile, game.name});

    // An exe that stopped, or that no profile lists any more, loses its first-seen time. If it
    // starts again it counts as new.
    std::erase_if(state.seen, [&](const auto& e) { return !running.contains(e.first) || !index.contains(e.first); });
    // Handled entries last as long as the program runs, so a restarted game can raise a notice
    // again.
    std::erase_if(state.handled, [&](const std::string& exe) { return !running.contains(exe); });
    // An exe seen earlier keeps its old time; candidate_order depends on that.
    for (const auto& [exe, entries] : index)
        if (running.contains(exe) && !state.seen.contains(exe))
            state.seen[exe] = now_ms;

    auto disarm = [&] {
        state.timer_armed = false;
        state.timer_since = 0;
    };
    // Tells whether a game of the active profile is running. It must be settled before the
    // candidates are judged, since it decides between an info notice and a new activation.
    bool own_game_running = false;
    const Profile* active_profile = nullptr;
    if (!active) {
        if (state.session_profile) {
            state.session_profile.reset();
            disarm();
        }
    } else {
        // The active profile may be absent from the list. Then active_profile stays null and no
        // restore is considered.
        auto it = std::ranges::find(profiles, active->profile_id, &Profile::id);
        if (it != profiles.end()) {
            active_profile = &*it;
            own_game_running = std::ranges::any_of(
                active_profile->games, [&](const Game& g) { return state.seen.contains(base::to_lower(g.exe)); });
        }
        // Another profile has become active, so the session and countdown of the previous one no
        // longer apply.
        if (state.session_profile && *state.session_profile != active->profile_id) {
            state.session_profile.reset();
            disarm();
        }
        // Seeing an own game ties the session to this profile and stops a running countdown. A
        // game that closes and comes back within the delay therefore causes no restore.
        if (active_profile && own_game_running) {
            state.session_profile = active->profile_id;
            // Needs session_profile, so a profile whose own game was never seen while active is
            // not restored from here.
            disarm();
        } else if (active_profile && state.session_profile && active_profile->restore_on_exit) {
            if (!state.timer_armed) {
                state.timer_armed = true;
                state.timer_since = now_ms;
            }
            // Armed at 5000 ms, the restore comes on the first pass at 15000 ms or later. Until
            // then the function leaves early without marking anything as handled, so a game
            // started meanwhile is still considered afterwards.
            if (now_ms - state.timer_since < kRestoreDelayMs)
                return std::nullopt;
            // Clearing the session first keeps the next pass from sending the same restore again
            // while the profile is still active.
            state.session_profile.reset();
            disarm();
            return RestoreNotice{};
        }
    }

    std::vector<GameCandidate> candidates;
    // Every key in seen is also in index after the clean-up above, so index[exe] adds no empty
    // entry.
    for (const auto& [exe, first_seen] : state.seen) {
        if (state.handled.contains(exe))
            continue;
        for (const auto& entry : index[exe])
            candidates.push_back({entry.profile, entry.game, exe, first_seen});
    }
    candidate_order(candidates);

    // The candidates were collected before this point, so marking everything as handled does not
    // empty them. It makes the info notice appear once per program run rather than on each pass.
    if (own_game_running) {
        for (const auto& [exe, _] : state.seen)
            state.handled.insert(exe);
        for (const auto& c : candidates) {
            // the candidate's exe is lower-cased in full, so the profile's must be too
            bool own = std::ranges::any_of(active_profile->games,
                                           [&](const Game& g) { return base::to_lower(g.exe) == c.exe; });
            if (!own)
                return InfoNotice{c.game, active->profile_name};
        }
        return std::nullopt;
    }
    if (candidates.empty())
        return std::nullopt;
    // All seen programs are marked, not just the chosen one. If two games start together, one
    // notice is sent and the other game stays quiet until it is restarted.
    for (const auto& [exe, _] : state.seen)
        state.handled.insert(exe);
    const auto* chosen = first_eligible_candidate(candidates, muted);
    if (chosen == nullptr)
        return std::nullopt;
    if (auto_consent_valid(*chosen->profile))
        return ActivateNotice{chosen->profile->id, chosen->game};
    return AskNotice{chosen->profile->id, chosen->profile->name, chosen->game, chosen->exe};
}

// The type word selects which other keys are present; a restore carries none. The last branch
// takes whatever is left, so a new notice type needs its own branch before it.
base::json::Value notice_to_json(const GameNotice& notice) {
    base::json::Value o = base::json::Value::object();
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, AskNotice>) {
                o["type"] = "ask";
                o["profileId"] = n.profile_id;
                o["profileName"] = n.profile_name;
                o["game"] = n.game;
                o["exe"] = n.exe;
            } else if constexpr (std::is_same_v<T, ActivateNotice>) {
                o["type"] = "activate";
                o["profileId"] = n.profile_id;
                o["game"] = n.game;
            } else if constexpr (std::is_same_v<T, InfoNotice>) {
                o["type"] = "info";
                o["game"] = n.game;
                o["active"] = n.active;
            } else {
                o["type"] = "restore";
            }
        },
        notice);
    return o;
}

// Lower-cases the exe because first_eligible_candidate looks the pair up with a lower-case name.
// Muting the same pair twice is left to OR IGNORE.
Result<void> mute_prompt(store::Database& db, std::string_view exe, std::string_view profile_id) {
    auto lower = base::to_lower(exe);
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare("INSERT OR IGNORE INTO prompts VALUES(?1,?2)"));
    TRY(stmt.bind(1, std::string_view(lower)));
    TRY(stmt.bind(2, profile_id));
    return stmt.run();
}

Result<std::uint64_t> unmute_profile_prompts(store::Database& db, std::string_view profile_id) {
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare("DELETE FROM prompts WHERE profile_id=?1"));
    TRY(stmt.bind(1, profile_id));
    TRY(stmt.run());
    // Read under the same lock as the delete, so no other user of this lock can alter the count in
    // between.
    return static_cast<std::uint64_t>(lock->changes());
}

Result<MutedPairs> list_muted_prompts(store::Database& db) {
    auto lock = db.lock();
    auto stmt = TRY(lock->prepare("SELECT game,profile_id FROM prompts"));
    MutedPairs pairs;
    while (TRY(stmt.step()))
        pairs.emplace(TRY(stmt.column_text(0)), TRY(stmt.column_text(1)));
    return pairs;
}

// A load error gives an empty list, which the caller can't tell from having no games. An exe
// listed by two profiles appears twice.
std::vector<Game> list_profile_games(store::Database& db) {
    auto profiles = load_profiles(db);
    std::vector<Game> games;
    if (!profiles)
        return games;
    for (const auto& p : *profiles)
        games.insert(games.end(), p.games.begin(), p.games.end());
    return games;
}

} // namespace pelvaro::engine
