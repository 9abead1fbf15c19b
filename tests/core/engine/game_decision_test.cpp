/*
 * Checks how one automation pass turns the running programs, the time, the profiles, the active
 * profile and the muted pairs into at most one notice: ask, activate, info or restore.
 * decide_game_action keeps its memory between passes in an AutomationState, so the tests feed
 * passes in time order into one state and take a new state for each scenario. Times are in
 * milliseconds. The last test covers the database side, where muted pairs are stored, listed and
 * removed.
 */
#include "core/engine/game_decision.hpp"

#include <gtest/gtest.h>

#include "core/engine/profile_store.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using test::must;

// Sets a fixed id, because the tests identify the chosen profile by it. The game's title is the
// profile name plus " Spiel", so profile A has the game "A Spiel".
Profile game_profile(std::string id, std::string name, std::string exe, int priority = 0,
                     AutoMode mode = AutoMode::ask) {
    auto p = new_default_profile(name, "", "bolt", "#8B5CF6", "gaming");
    p.id = std::move(id);
    p.priority = priority;
    p.auto_mode = mode;
    p.games = {{name + " Spiel", exe}};
    // Consent is a fingerprint of the profile, so it is computed last, over the finished content.
    // A measure added afterwards makes it stale.
    if (mode == AutoMode::auto_)
        p.auto_consent = compute_fingerprint(p);
    return p;
}

// Reads the type from the JSON form and maps a missing notice to "none", so a pass can expect
// silence like any other result.
std::string type_of(const std::optional<GameNotice>& n) {
    if (!n)
        return "none";
    return notice_to_json(*n)["type"].get<std::string>();
}

// A run of passes: each step says what runs, the time and what is expected.
struct Pass {
    std::int64_t at;
    // Names are given in lower case; a profile's spelling such as Spiel.EXE still matches them.
    std::set<std::string> running;
    std::string expected;
    std::optional<ActiveProfile> active = std::nullopt;
};

// Each pass changes the state that the next one starts from, so the order of the steps matters. A
// mismatch is reported with its index and time, and the remaining passes still run.
void run_passes(AutomationState& state, const std::vector<Profile>& profiles, const std::vector<Pass>& passes,
                const MutedPairs& muted = {}) {
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const auto& p = passes[i];
        EXPECT_EQ(type_of(decide_game_action(state, p.at, p.running, profiles, p.active, muted)), p.expected)
            << "pass " << i << " at " << p.at;
    }
}

TEST(GameDecision, AskOncePerRunOfTheGame) {
    std::vector<Profile> profiles{game_profile("a", "A", "Spiel.EXE")};
    AutomationState state;
    // The question at 0 is not repeated at 3000 while the game keeps running. The pass at 6000
    // without it ends that run, so the start at 9000 counts as new and asks again.
    run_passes(
        state, profiles,
        {{0, {"spiel.exe"}, "ask"}, {3000, {"spiel.exe"}, "none"}, {6000, {}, "none"}, {9000, {"spiel.exe"}, "ask"}});
    AutomationState muted_state;
    // A mute applies to a pair of exe and profile id, and here it silences even the first
    // question.
    run_passes(muted_state, profiles, {{0, {"spiel.exe"}, "none"}}, {{"spiel.exe", "a"}});
}

TEST(GameDecision, ValidConsentActivatesEvenWhenMuted) {
    std::vector<Profile> profiles{game_profile("a", "A", "spiel.exe", 0, AutoMode::auto_)};
    AutomationState state;
    auto notice = decide_game_action(state, 0, {"spiel.exe"}, profiles, std::nullopt, {{"spiel.exe", "a"}});
    ASSERT_EQ(type_of(notice), "activate");
    EXPECT_EQ(base::json::write_compact(notice_to_json(*notice)),
              R"({"type":"activate","profileId":"a","game":"A Spiel"})");

    // The extra measure changes the fingerprint. The profile is then not activated by itself, but
    // falls back to asking.
    profiles[0].measures.push_back({"power.plan", true}); // edited: the consent no longer matches
    AutomationState edited;
    EXPECT_EQ(type_of(decide_game_action(edited, 0, {"spiel.exe"}, profiles, std::nullopt, {})), "ask");
}

TEST(GameDecision, CandidateOrder) {
    struct Case {
        std::vector<Profile> profiles;
        const char* chosen;
    };
    auto off = game_profile("off", "Aus", "spiel.exe", 50, AutoMode::off);
    // Priority decides first, so 10 beats 5. Equal priorities go by name, compared by character
    // code: Zeta comes before alpha because Z (90) is lower than a (97). The last row shows that a
    // profile with mode off is passed over even at priority 50.
    const Case cases[] = {
        {{game_profile("low", "Low", "spiel.exe", 5), game_profile("high", "High", "spiel.exe", 10)}, "high"},
        {{game_profile("b", "beta", "spiel.exe"), game_profile("a", "Alpha", "spiel.exe")}, "a"},
        {{game_profile("l", "alpha", "spiel.exe"), game_profile("z", "Zeta", "spiel.exe")}, "z"},
        {{off, game_profile("next", "Next", "spiel.exe")}, "next"},
    };
    for (const auto& c : cases) {
        // A new state per case, since a game already handled in one row would stay silent in the
        // next.
        AutomationState state;
        auto notice = decide_game_action(state, 0, {"spiel.exe"}, c.profiles, std::nullopt, {});
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice_to_json(*notice)["profileId"], c.chosen);
    }

    // equal priority: the game seen first wins
    std::vector<Profile> two{game_profile("first", "Zweiter Name", "first.exe"),
                             game_profile("second", "A", "second.exe")};
    AutomationState state;
    // The times are set by hand: first.exe at 0 beats second.exe at 5, although the name A would
    // sort before Zweiter Name.
    state.seen["first.exe"] = 0;
    state.seen["second.exe"] = 5;
    EXPECT_EQ(
        notice_to_json(*decide_game_action(state, 10, {"first.exe", "second.exe"}, two, std::nullopt, {}))["profileId"],
        "first");
}

TEST(GameDecision, RestoreAfterTheGameHasBeenGoneTenSeconds) {
    std::vector<Profile> profiles{game_profile("a", "A", "spiel.exe")};
    ActiveProfile active{"a", "A"};
    AutomationState state;
    // The wait counts from the first pass that misses the game, 2000, not from the last one that
    // saw it, 1000. So 11999 is still too early, and 12000 completes the ten seconds.
    run_passes(state, profiles,
               {{0, {}, "none", active},               // activated by hand, game not yet running
                {1000, {"spiel.exe"}, "none", active}, // its game starts: no notice
                {2000, {}, "none", active},            // gone: the timer starts
                {11999, {}, "none", active},           // 9999 ms
                {12000, {}, "restore", active}});
    AutomationState again;
    run_passes(again, profiles,
               {{0, {"spiel.exe"}, "none", active},
                {1000, {}, "none", active},
                {5000, {"spiel.exe"}, "none", active},
                {20000, {"spiel.exe"}, "none", active}});
    EXPECT_FALSE(again.timer_armed) << "started again within 10 s: no restore";

    profiles[0].restore_on_exit = false;
    AutomationState keep;
    // The game has been gone for 19 seconds at the last pass, but restore_on_exit is off, so
    // nothing is reported.
    run_passes(keep, profiles,
               {{0, {"spiel.exe"}, "none", active}, {1000, {}, "none", active}, {20000, {}, "none", active}});
}

TEST(GameDecision, AForeignGameDuringTheOwnIsReportedOnce) {
    std::vector<Profile> profiles{game_profile("a", "A", "spiel.exe"), game_profile("b", "B", "other.exe")};
    ActiveProfile active{"a", "A"};
    AutomationState state;
    // While the active profile's own game runs, another game only gives an info, not a question,
    // and the next pass with the same programs is silent.
    run_passes(state, profiles,
               {{0, {"spiel.exe"}, "none", active},
                {1000, {"spiel.exe", "other.exe"}, "info", active},
                {2000, {"spiel.exe", "other.exe"}, "none", active}});

    // the active profile's game never ran: another game is decided normally
    AutomationState idle;
    run_passes(idle, profiles, {{0, {"other.exe"}, "ask", active}});
    // the active profile was deleted: no restore, others decided
    AutomationState deleted;
    // Only b is passed in, so the active id a matches no profile and spiel.exe belongs to none.
    // other.exe then gets the ordinary question.
    run_passes(deleted, {profiles[1]}, {{0, {"spiel.exe"}, "none", active}, {100, {"other.exe"}, "ask", active}});
}

// The profile's exe and the lower-cased process name are compared the same way, beyond ASCII too.
TEST(GameDecision, TheOwnGameInAnyLetterCaseIsNoForeignStart) {
    std::vector<Profile> profiles{game_profile("a", "A", "Äpfel.EXE")};
    ActiveProfile active{"a", "A"};
    AutomationState state;
    run_passes(state, profiles, {{0, {"äpfel.exe"}, "none", active}});
    // Silence alone could also mean that the name matched nothing. The session profile proves that
    // the game was recognised as the active profile's own.
    EXPECT_EQ(state.session_profile, "a");
}

TEST(GameDecision, AGameRemovedFromTheProfilesIsDropped) {
    std::vector<Profile> profiles{game_profile("a", "A", "spiel.exe")};
    AutomationState state;
    state.seen["spiel.exe"] = 0;
    state.handled.insert("spiel.exe");
    // The game is still running, but with an empty profile list nobody refers to it, so its entry
    // in seen is removed.
    EXPECT_EQ(type_of(decide_game_action(state, 10, {"spiel.exe"}, {}, std::nullopt, {})), "none");
    EXPECT_FALSE(state.seen.contains("spiel.exe"));
}

class Prompts : public test::StoreTest {};

TEST_F(Prompts, MuteListUnmute) {
    // The exe name is folded to lower case and muting a pair twice is no error, so the first two
    // calls leave a single pair.
    ASSERT_OK(mute_prompt(*db, "Spiel.EXE", "p1"));
    ASSERT_OK(mute_prompt(*db, "spiel.exe", "p1"));
    ASSERT_OK(mute_prompt(*db, "x.exe", "p1"));
    ASSERT_OK(mute_prompt(*db, "x.exe", "p2"));
    EXPECT_EQ(must(list_muted_prompts(*db)), (MutedPairs{{"spiel.exe", "p1"}, {"x.exe", "p1"}, {"x.exe", "p2"}}));
    // Returns how many pairs were removed: spiel.exe and x.exe for p1. The pair of x.exe and p2
    // stays.
    EXPECT_EQ(must(unmute_profile_prompts(*db, "p1")), 2u);
    EXPECT_EQ(must(list_muted_prompts(*db)).size(), 1u);

    must(seed_default_profiles(*db));
    auto games = list_profile_games(*db);
    ASSERT_EQ(games.size(), 1u);
    // The game list keeps the exe as the profile spells it, unlike the muted pairs, which are
    // folded.
    EXPECT_EQ(games[0].exe, "RainbowSix.exe");
}

} // namespace
} // namespace pelvaro::engine
