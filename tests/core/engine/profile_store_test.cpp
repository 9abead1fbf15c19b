/*
 * Exercises the storing, loading, removing and seeding of profiles against a database file. The
 * tests built on the fixture share its db and its hand-moved clock: store_profile writes a
 * profile, and its returned copy carries the id and times that later calls need. Some steps go
 * around the store with raw SQL, a backup or a second process, to show that the next load still
 * reads what the database holds. The last two tests start eight child processes on one file and
 * open it afterwards to count what was stored.
 */
#include "core/engine/profile_store.hpp"

#include <gtest/gtest.h>

#include "core/engine/share_file.hpp"
#include "core/store/backup.hpp"
#include "core/store/settings.hpp"
#include "tests/fixtures/store_child/store_children.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using test::error_text;
using test::must;

// Valid in every field but possibly the name, which is passed on untouched so that a test can hand
// in blanks around it or a name already taken.
Profile named(std::string name) {
    auto p = new_default_profile(name, "", "bolt", "#8B5CF6", "gaming");
    return p;
}

class ProfileStore : public test::StoreTest {
protected:
    // Reads the table directly rather than through load_profiles, so the stored position numbers
    // themselves can be compared. The lock is held until the function returns.
    std::vector<std::pair<std::string, std::int64_t>> positions() {
        auto lock = db->lock();
        auto stmt = must(lock->prepare("SELECT id,position FROM profiles ORDER BY position"));
        std::vector<std::pair<std::string, std::int64_t>> out;
        // step() yields true while there is a row and false after the last one, so an empty table
        // gives an empty list.
        while (must(stmt.step()))
            out.emplace_back(must(stmt.column_text(0)), must(stmt.column_int64(1)));
        return out;
    }
};

TEST_F(ProfileStore, NewProfilesGetIdsPositionsAndTimes) {
    auto first = must(store_profile(*db, named("  Erstes  "), false));
    // The name is trimmed before it is stored, and the returned profile holds the stored form, not
    // the one passed in.
    EXPECT_EQ(first.name, "Erstes");
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_EQ(first.created_at, first.updated_at);
    auto second = must(store_profile(*db, named("Zweites"), false));
    // Positions count from 1 and a new profile goes to the end.
    EXPECT_EQ(positions(), (std::vector<std::pair<std::string, std::int64_t>>{{first.id, 1}, {second.id, 2}}));

    // The clock stands still unless moved. Without this minute the second store would get the same
    // time as the first, and the check on updated_at below could not hold.
    clock.advance(std::chrono::seconds(60));
    // `first` came back from the store with its id, so storing it again updates that row instead
    // of adding one.
    first.description = "geändert";
    auto updated = must(store_profile(*db, first, false));
    EXPECT_EQ(updated.created_at, first.created_at);
    EXPECT_NE(updated.updated_at, first.updated_at);
    EXPECT_EQ(positions()[0], (std::pair<std::string, std::int64_t>{first.id, 1})) << "keeps its place";
    EXPECT_EQ(must(load_profiles(*db))[0].description, "geändert");
    EXPECT_EQ(must(get_profile(*db, second.id)).name, "Zweites");
    EXPECT_EQ(error_text(get_profile(*db, "nope")), "Das Profil wurde nicht gefunden.");
}

TEST_F(ProfileStore, NamesAreUniqueWithoutRegardToCase) {
    auto stored = must(store_profile(*db, named("Straße"), false));
    // lower-casing, not case folding: "STRASSE" lower-cases to "strasse", another name
    EXPECT_TRUE(store_profile(*db, named(" STRASSE "), false));
    // The blanks are cut first, then both names are lower-cased: " straße " and the stored
    // "Straße" both become "straße". The message quotes the trimmed new spelling, not the stored
    // one.
    EXPECT_EQ(error_text(store_profile(*db, named(" straße "), false)), "Ein Profil namens „straße“ gibt es schon.");
    // Lower-cases to the name its own row already has. The comparison has to leave out the row
    // with the same id, or a profile could never be saved again under its name.
    stored.name = "STRAßE";
    EXPECT_TRUE(store_profile(*db, stored, false)) << "its own row does not count";
}

TEST_F(ProfileStore, ConsentRules) {
    // The last argument of store_profile is the user's consent. It matters only while auto_mode is
    // auto_, and what gets stored is the fingerprint of the profile, not a plain yes.
    auto p = named("Auto");
    p.auto_mode = AutoMode::auto_;
    EXPECT_EQ(error_text(store_profile(*db, p, false)),
              "Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden.");
    auto stored = must(store_profile(*db, p, true));
    EXPECT_EQ(stored.auto_consent, compute_fingerprint(stored));
    // No new consent is given here. The fingerprint carried in auto_consent still equals the one
    // computed from the profile, and that is enough.
    EXPECT_TRUE(store_profile(*db, stored, false)) << "an unchanged profile keeps its consent";

    // Measures are part of the fingerprint, so one more entry makes the old consent stale and the
    // store refuses until consent is given anew.
    stored.measures.push_back({"power.plan", true});
    EXPECT_EQ(error_text(store_profile(*db, stored, false)),
              "Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden.");
    // Leaving auto_ drops the consent as well, so a later return to auto_ has no old fingerprint
    // to rely on.
    stored.auto_mode = AutoMode::ask;
    EXPECT_EQ(must(store_profile(*db, stored, false)).auto_consent, std::nullopt);
}

TEST_F(ProfileStore, RefusalOrderIsValidationConsentName) {
    must(store_profile(*db, named("Doppelt"), false));
    // This profile breaks three rules at once: unknown icon, missing consent and a name already
    // taken. Each store below removes one obstacle, so the message shows which check comes next.
    auto p = named("Doppelt");
    p.auto_mode = AutoMode::auto_;
    p.icon = "nope";
    EXPECT_EQ(error_text(store_profile(*db, p, false)), "Unbekanntes Symbol.");
    p.icon = "bolt";
    EXPECT_EQ(error_text(store_profile(*db, p, false)),
              "Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden.");
    EXPECT_EQ(error_text(store_profile(*db, p, true)), "Ein Profil namens „Doppelt“ gibt es schon.");
    // None of the three refusals left a row behind.
    EXPECT_EQ(must(load_profiles(*db)).size(), 1u);
}

TEST_F(ProfileStore, RemoveAlsoForgetsMutedPrompts) {
    auto p = must(store_profile(*db, named("Weg"), false));
    {
        // The block ends the lock before remove_profile works on the same database. One prompt row
        // points to the profile, the other to a different id and has to survive.
        auto lock = db->lock();
        must(lock->exec(fmt::format("INSERT INTO prompts VALUES('spiel.exe','{}'),('x.exe','other')", p.id)));
    }
    ASSERT_OK(remove_profile(*db, p.id));
    // Removing an id that does not exist succeeds and changes nothing.
    ASSERT_OK(remove_profile(*db, "unknown"));
    EXPECT_TRUE(must(load_profiles(*db)).empty());
    auto lock = db->lock();
    auto stmt = must(lock->prepare("SELECT count(*) FROM prompts"));
    must(stmt.step());
    EXPECT_EQ(must(stmt.column_int64(0)), 1);
}

TEST_F(ProfileStore, ADamagedRowFailsEveryReader) {
    {
        // Written past store_profile, which would not produce such a row: the text is valid JSON,
        // but name is a number.
        auto lock = db->lock();
        must(lock->exec("INSERT INTO profiles VALUES('bad',1,'{\"name\":1}')"));
    }
    EXPECT_EQ(load_profiles(*db).error().kind(), base::CoreErrorKind::json);
    EXPECT_EQ(get_profile(*db, "bad").error().kind(), base::CoreErrorKind::json);
    // "Neu" is a valid profile, yet storing it fails too: the damaged row is reported, not
    // skipped.
    EXPECT_EQ(store_profile(*db, named("Neu"), false).error().kind(), base::CoreErrorKind::json);
}

TEST_F(ProfileStore, SeedingRunsOnce) {
    ASSERT_OK(seed_default_profiles(*db));
    auto profiles = must(load_profiles(*db));
    std::vector<std::string> names;
    for (const auto& p : profiles)
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Rainbow Six Siege", "Allgemeines Gaming", "Maximale Performance",
                                               "Streaming", "Desktop"}));
    EXPECT_EQ(must(store::get_setting(*db, "seeded")), "1");
    const auto& r6 = profiles[0];
    EXPECT_EQ(r6.priority, 10);
    ASSERT_EQ(r6.programs.size(), 9u);
    // The order of programs within a default is fixed as well, since these checks go by index.
    EXPECT_EQ(r6.programs[2].hint, "WindowsApps\\Claude_");
    EXPECT_EQ(r6.programs[3].exe, "wsl");
    EXPECT_EQ(r6.games, (std::vector<Game>{{"Rainbow Six Siege", "RainbowSix.exe"}}));
    EXPECT_EQ(profiles[3].programs[0].behavior, Behavior::start);
    EXPECT_EQ(profiles[2].measures.size(), 5u);

    // Walks the list loaded earlier, so deleting rows does not disturb the loop.
    for (const auto& p : profiles)
        ASSERT_OK(remove_profile(*db, p.id));
    // The table is empty again, but the "seeded" setting decides, not the number of profiles.
    // Defaults the user has deleted therefore do not come back.
    ASSERT_OK(seed_default_profiles(*db));
    EXPECT_TRUE(must(load_profiles(*db)).empty()) << "seeded once per database";
}

TEST_F(ProfileStore, AHalfSeededDatabaseCompletesTheSet) {
    // "STREAMING" blocks the default "Streaming" because names are compared without case. The two
    // profiles stored here take positions 1 and 2, and the three missing defaults follow in their
    // usual order at 3, 4 and 5.
    must(store_profile(*db, named("STREAMING"), false)); // taken by the user, or stored by an interrupted seeding
    must(store_profile(*db, named("Rainbow Six Siege"), false));
    ASSERT_OK(seed_default_profiles(*db));
    auto profiles = must(load_profiles(*db));
    ASSERT_EQ(profiles.size(), 5u);
    EXPECT_EQ(profiles[2].name, "Allgemeines Gaming");
    EXPECT_EQ(profiles[4].name, "Desktop");
    EXPECT_EQ(must(store::get_setting(*db, "seeded")), "1");

    must(store::set_setting(*db, "seeded", "ja"));
    ASSERT_OK(seed_default_profiles(*db));
    EXPECT_EQ(must(load_profiles(*db)).size(), 5u) << "any value counts as seeded";
}

// The profiles are parsed once and kept: whichever way they change, the very next load must see it.
TEST_F(ProfileStore, EveryChangeOfTheProfilesIsSeenByTheNextLoad) {
    // Loads afresh on each call and joins name and description with a blank, so a changed
    // description shows up in the list too: "Erstes" becomes "Erstes geändert".
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& p : must(load_profiles(*db)))
            out.push_back(p.name + (p.description.empty() ? "" : " " + p.description));
        return out;
    };
    using Names = std::vector<std::string>;
    auto first = must(store_profile(*db, named("Erstes"), false));
    EXPECT_EQ(names(), Names{"Erstes"});

    first.description = "geändert";
    must(store_profile(*db, first, false));
    EXPECT_EQ(names(), Names{"Erstes geändert"}) << "stored again";

    must(import_share_file(*db, must(write_share_file({named("Geteilt")}, false)), {Conflict::copy}));
    EXPECT_EQ(names(), (Names{"Erstes geändert", "Geteilt"})) << "imported";

    // The backup is taken while both profiles exist. Removing one afterwards makes the database
    // differ from it, so the restore has something visible to bring back.
    auto backup = dir / "backup.db";
    must(store::backup_database(*db, backup));
    ASSERT_OK(remove_profile(*db, first.id));
    EXPECT_EQ(names(), Names{"Geteilt"}) << "removed";

    ASSERT_OK(store::restore_from_backup(*db, backup));
    EXPECT_EQ(names(), (Names{"Erstes geändert", "Geteilt"})) << "restored from the backup";

    // Raw SQL that no profile function sees. "Geteilt" stands at position 2 and goes, "Erstes" at
    // 1 stays.
    ASSERT_OK(db->lock()->exec("DELETE FROM profiles WHERE position > 1"));
    EXPECT_EQ(names(), Names{"Erstes geändert"}) << "a batch of statements";

    test::StoreChildren children;
    // The child opens the same database file and stores "Nebenan" there, so no code in this
    // process takes part in the change.
    children.start(STORE_CHILD_PATH, {"store", (dir / "pelvaro.db").string(), "Nebenan"});
    children.run();
    ASSERT_TRUE(children.children()[0].exited_cleanly()) << children.children()[0].output;
    EXPECT_EQ(names(), (Names{"Erstes geändert", "Nebenan"})) << "stored by another process";

    ASSERT_OK(seed_default_profiles(*db));
    // Two profiles are present and neither has the name of a default, so the five defaults are
    // added: 2 + 5 = 7.
    EXPECT_EQ(names().size(), 7u) << "seeded";
}

TEST(ProfileStoreProcesses, EightSeedersAtOnceStoreEachDefaultOnce) {
    test::TempDir dir;
    auto path = dir / "pelvaro.db";
    test::StoreChildren children;
    // The file does not exist yet, so the children compete over creating the database as well as
    // over seeding it.
    for (int i = 0; i < 8; ++i)
        children.start(STORE_CHILD_PATH, {"seed", path.string()});
    children.run();
    for (const auto& child : children.children())
        EXPECT_TRUE(child.exited_cleanly()) << child.output;

    auto db = must(store::open_database(path));
    std::vector<std::string> names;
    for (const auto& p : must(load_profiles(*db)))
        names.push_back(p.name);
    // Comparing the whole list rules out duplicates and gaps, and also shows that competing
    // seeders do not mix up the order.
    EXPECT_EQ(names, (std::vector<std::string>{"Rainbow Six Siege", "Allgemeines Gaming", "Maximale Performance",
                                               "Streaming", "Desktop"}));
    EXPECT_EQ(must(store::get_setting(*db, "seeded")), "1");
}

TEST(ProfileStoreProcesses, OfEightStoresOfOneNewNameOnePasses) {
    test::TempDir dir;
    auto path = dir / "pelvaro.db";
    // Creates the database before the children start and does not keep the handle. What they
    // compete for is then the name alone.
    must(store::open_database(path));
    test::StoreChildren children;
    for (int i = 0; i < 8; ++i)
        children.start(STORE_CHILD_PATH, {"store", path.string(), "Gemeinsam"});
    children.run();
    int passed = 0;
    for (const auto& child : children.children()) {
        // A child that loses must fail for the right reason: its whole output is the
        // duplicate-name message, so a locked database or a crash would not pass as a lost race.
        if (child.exited_cleanly())
            ++passed;
        else
            EXPECT_EQ(child.lines(), std::vector<std::string>{"error: Ein Profil namens „Gemeinsam“ gibt es schon."});
    }
    EXPECT_EQ(passed, 1);
    auto db = must(store::open_database(path));
    EXPECT_EQ(must(load_profiles(*db)).size(), 1u);
}

} // namespace
} // namespace pelvaro::engine
