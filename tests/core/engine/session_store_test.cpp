/*
 * Checks how sessions and their items are stored, closed and read back, using a test database and
 * a clock that the tests move by hand. Items go in with a status, and finishing a session works
 * out its own status from them, except for the manual session, which stays open. Loading adds
 * readable before and after texts to the stored values. The last two tests need no database: they
 * check titles, keys and the comparisons on groups of items with plain values.
 */
#include "core/engine/session_store.hpp"

#include <gtest/gtest.h>

#include "tests/support/store_fixture.hpp"
#include "tests/support/time_zone.hpp"

namespace pelvaro::engine {
namespace {

using base::json::Value;
using test::error_text;
using test::must;

class SessionStore : public test::StoreTest {
protected:
    // Holds the local time zone at UTC for the life of the fixture, so results don't depend on the
    // machine.
    test::ScopedTimeZone utc{"UTC0"};
    // Adds an item directly with the wanted status, without running the engine, and returns its
    // row id. The values default to JSON null, which is enough where only the status matters.
    std::int64_t item(std::string_view session, std::string_view status, std::string_view ref = "power.plan",
                      std::string_view kind = "measure", Value original = nullptr, Value applied = nullptr) {
        return must(add_session_item(*db, session, kind, ref, "T", original, applied, status, ""));
    }
};

TEST_F(SessionStore, FinishComputesTheStatusAndKeepsTheFirstEnd) {
    auto empty = must(start_session(*db, "p", "Profil", "Von Hand"));
    EXPECT_EQ(empty.size(), 36u);
    auto report = must(finish_session(*db, empty));
    EXPECT_EQ(report.session.status, "restored");
    auto ended = report.session.ended_at;
    ASSERT_TRUE(ended);
    // Moving the clock makes a rewritten end visible: finishing a second time must still return
    // the first time.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(must(finish_session(*db, empty)).session.ended_at, ended);

    auto mixed = must(start_session(*db, "p", "Profil", "Spielstart"));
    // One open conflict outweighs the restored item beside it, so the session is partial. Once the
    // conflict is kept, finishing again works out restored.
    auto conflict = item(mixed, "conflict");
    item(mixed, "restored");
    EXPECT_EQ(must(finish_session(*db, mixed)).session.status, "partial");
    ASSERT_OK(set_item_status(*db, conflict, "kept", "Behalten"));
    // Setting the status of an id that does not exist succeeds and changes nothing; it is not
    // reported as an error.
    ASSERT_OK(set_item_status(*db, 9999, "kept", ""));
    EXPECT_EQ(must(finish_session(*db, mixed)).session.status, "restored");

    EXPECT_EQ(error_text(finish_session(*db, "nope")), "Die Sitzung wurde nicht gefunden.");
}

TEST_F(SessionStore, TheManualSession) {
    EXPECT_FALSE(must(session_exists(*db, "manual")));
    ASSERT_OK(create_manual_session(*db, "2024-05-01T12:00:00+00:00"));
    EXPECT_TRUE(must(session_exists(*db, "manual")));
    EXPECT_FALSE(create_manual_session(*db, "2024-05-01T12:00:00+00:00")) << "only one";
    // Finishing the manual session succeeds but gives it neither a new status nor an end, so
    // single switches can go on using it.
    auto report = must(finish_session(*db, "manual"));
    EXPECT_EQ(report.session.status, "manual");
    EXPECT_EQ(report.session.profile_name, "Einzelne Optimierungen");
    EXPECT_FALSE(report.session.ended_at);

    // The applied item is added first, so simply taking the latest row would return the restored
    // one.
    auto applied = item("manual", "applied");
    item("manual", "restored");
    EXPECT_EQ(must(open_manual_item(*db, "power.plan"))->id, applied) << "skips the newer restored item";
    EXPECT_FALSE(must(open_manual_item(*db, "power.usb")));
    EXPECT_TRUE(must(recent_sessions(*db, 100)).empty()) << "never listed";
}

TEST_F(SessionStore, ActiveAndRecentSessions) {
    EXPECT_FALSE(must(active_session(*db)));
    auto first = must(start_session(*db, "p1", "Eins", "Von Hand"));
    auto second = must(start_session(*db, "p2", "Zwei", "Von Hand")); // same started_at
    EXPECT_EQ(must(recent_sessions(*db, 100))[0].id, second) << "the later row first on equal times";
    // The first two sessions share a start time because the clock stood still. Moving it makes the
    // third the newest, and so the active one, though none of the three was finished.
    clock.advance(std::chrono::seconds(1));
    auto third = must(start_session(*db, "p3", "Drei", "Automatisch"));
    EXPECT_EQ(must(active_session(*db))->id, third);
    EXPECT_EQ(must(recent_sessions(*db, 2)).size(), 2u);

    item(third, "applied", "win.gamemode");
    EXPECT_TRUE(must(measure_in_active_session(*db, "win.gamemode")));
    EXPECT_FALSE(must(measure_in_active_session(*db, "power.plan")));
    (void)first;
}

TEST_F(SessionStore, ItemsReadBackWithDisplayTexts) {
    auto session = must(start_session(*db, "p", "P", "Von Hand"));
    // For a program, a null original means that it was not running before, while an object with
    // path and app_id means that it was.
    item(session, "applied", "program:obs64.exe|", "program", nullptr, Value("started"));
    item(session, "applied", "program:discord.exe|", "program",
         Value::object({{"path", "C:\\d.exe"}, {"app_id", nullptr}}), Value("closed"));
    // The mouse measure stores three numbers, which are shown as one state: 6, 10, 1 reads as "An"
    // and 0, 0, 0 as "Aus".
    item(session, "applied", "gaming.mouse", "measure", Value::array({6, 10, 1}), Value::array({0, 0, 0}));
    {
        // Written in plain SQL so that broken JSON gets into the table. The subselect works
        // because there is just one session, and the braces release the lock before the items are
        // loaded.
        auto lock = db->lock();
        must(lock->exec("INSERT INTO session_items(session_id,kind,ref,title,original,applied,status) "
                        "VALUES((SELECT id FROM sessions),'measure','x','X','{broken',NULL,'failed')"));
    }
    auto items = must(load_session_items(*db, session));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].before, "Lief nicht");
    EXPECT_EQ(items[0].after, "Gestartet");
    EXPECT_EQ(items[1].before, "Lief");
    EXPECT_EQ(items[1].after, "Beendet");
    EXPECT_EQ(items[2].before, "An");
    EXPECT_EQ(items[2].after, "Aus");
    EXPECT_EQ(items[3].original, Value(nullptr)) << "unreadable JSON reads as null";
    // The JSON form carries the before and after texts but leaves out the raw original and applied
    // values.
    EXPECT_EQ(base::json::write_compact(write_json(items[0])),
              fmt::format(R"({{"id":{},"kind":"program","ref":"program:obs64.exe|","title":"T","status":"applied",)"
                          R"("message":"","before":"Lief nicht","after":"Gestartet"}})",
                          items[0].id));
    EXPECT_EQ(last_item_for_ref(items, "gaming.mouse")->id, items[2].id);
}

TEST(SessionTexts, TitlesAndKeys) {
    EXPECT_EQ(item_title("power.plan"), "Energieplan Höchstleistung");
    // The part after "autostart:" up to the next colon is dropped, and the rest is the name even
    // if it has colons itself: "user:A:B" gives "A:B". Without a second colon the whole ref is
    // shown.
    EXPECT_EQ(item_title("autostart:run:Steam"), "Autostart: Steam");
    EXPECT_EQ(item_title("autostart:user:A:B"), "Autostart: A:B");
    EXPECT_EQ(item_title("autostart:nocolon"), "Autostart: autostart:nocolon");
    // The exe name is lowercased, so "Discord.EXE" and "discord.exe" share a key. The path part
    // after the bar keeps its case and is empty when none is given.
    EXPECT_EQ(program_step_key({"Discord", "Discord.EXE", std::nullopt, Behavior::close}), "program:discord.exe|");
    EXPECT_EQ(program_step_key({"C", "claude.exe", "WindowsApps\\Claude_", Behavior::close}),
              "program:claude.exe|WindowsApps\\Claude_");
}

TEST(OriginGroups, ReachedForeignShown) {
    SessionItem a{.ref = "power.plan", .original = Value("orig"), .applied = Value("tgt"), .before = "x"};
    // The current value equals the original but not the applied "tgt", so the group is reached and
    // foreign at once. The two checks are independent.
    OriginGroup g{"power.plan", {a}, Value("orig")};
    EXPECT_TRUE(origin_reached(g));
    EXPECT_TRUE(origin_is_foreign(g));
    EXPECT_TRUE(origin_shown(g));
    g.current = Value("tgt");
    EXPECT_FALSE(origin_is_foreign(g));
    // Without a current value nothing can be compared, so the group is neither reached nor
    // foreign.
    g.current.reset();
    EXPECT_FALSE(origin_reached(g));
    EXPECT_FALSE(origin_is_foreign(g));

    SessionItem auto_item{
        .ref = "autostart:user:Steam", .original = nullptr, .applied = Value("disabled"), .before = "An"};
    // The current null differs from the applied "disabled" and so is foreign, but it is described
    // as "An", the same as before. Showing it would tell the user nothing new.
    OriginGroup autostart{"autostart:user:Steam", {auto_item}, Value(nullptr)};
    EXPECT_TRUE(origin_is_foreign(autostart));
    EXPECT_FALSE(origin_shown(autostart)) << "described the same as before";
    autostart.current = Value("03000000");
    EXPECT_TRUE(origin_shown(autostart));
}

} // namespace
} // namespace pelvaro::engine
