/*
 * Tests for opening and migrating the database, for the rules of its schema, and for the reuse of
 * compiled statements. Files are prepared or inspected through a plain connection that skips
 * open_database, so the state before and after an open can be seen without its migrations. Two
 * tests start child processes on one shared file: one lets them race to open it, the other kills
 * writers and then looks for the writes they had reported. The last test works on a bare
 * connection and needs no schema of the app.
 */
#include "core/store/database.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures/store_child/store_children.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::store {
namespace {

using test::error_text;
using test::must;

// Collects the first column of each row. step() yields false after the last row, which ends the
// loop.
std::vector<std::string> strings(sqlite::Connection& c, std::string_view sql) {
    auto stmt = must(c.prepare(sql));
    std::vector<std::string> out;
    while (must(stmt.step()))
        out.push_back(must(stmt.column_text(0)));
    return out;
}

std::int64_t integer(sqlite::Connection& c, std::string_view sql) {
    auto stmt = must(c.prepare(sql));
    must(stmt.step());
    return must(stmt.column_int64(0));
}

// A raw connection that bypasses open_database, for preparing files.
sqlite::Connection raw(const std::filesystem::path& path) {
    return must(sqlite::Connection::open(path, sqlite::kOpenReadWriteCreate));
}

// Listed in the order of creation, because the tests compare it with sqlite_master sorted by
// rowid. A table added by a migration goes to the position where it is created.
const std::vector<std::string> kTables{"settings",      "themes",     "profiles", "sessions",
                                       "session_items", "benchmarks", "prompts",  "log"};

TEST(OpenDatabase, CreatesFolderChainAndSchemaOne) {
    test::TempDir dir;
    auto path = dir / "a/b/c/pelvaro.db";
    auto db = must(open_database(path));
    EXPECT_EQ(db->path(), path);
    auto lock = db->lock();
    auto& c = lock.connection();
    // Names starting with sqlite_ belong to SQLite itself, such as sqlite_sequence, and are left
    // out of the comparison.
    EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                         "ORDER BY rowid"),
              kTables);
    EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'"),
              std::vector<std::string>{"log_at"});
    EXPECT_EQ(integer(c, "SELECT count(*) FROM sqlite_master WHERE type IN ('view','trigger')"), 0);
    EXPECT_EQ(integer(c, "PRAGMA user_version"), 1);
    EXPECT_EQ(strings(c, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // Foreign keys and the busy timeout are settings of a connection and are not stored in the
    // file. They have to be set at each open, so they are read through the connection that
    // open_database returned.
    EXPECT_EQ(integer(c, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(integer(c, "PRAGMA busy_timeout"), 5000);
}

TEST(OpenDatabase, ReopeningChangesNothing) {
    test::TempDir dir;
    std::int64_t cookie = 0;
    {
        auto db = must(open_database(dir / "pelvaro.db"));
        auto lock = db->lock();
        must(lock->exec("INSERT INTO settings VALUES('k','v')"));
        // schema_version is a counter that SQLite raises with each change to the schema. The same
        // value after reopening shows that no migration ran a second time.
        cookie = integer(lock.connection(), "PRAGMA schema_version");
    }
    auto db = must(open_database(dir / "pelvaro.db"));
    auto lock = db->lock();
    EXPECT_EQ(integer(lock.connection(), "PRAGMA schema_version"), cookie);
    EXPECT_EQ(strings(lock.connection(), "SELECT value FROM settings"), std::vector<std::string>{"v"});
}

TEST(OpenDatabase, RefusesNewerSchemaAndLeavesItAlone) {
    test::TempDir dir;
    auto path = dir / "pelvaro.db";
    {
        auto c = raw(path);
        must(c.exec("CREATE TABLE future(x); PRAGMA user_version=2;"));
    }
    // Switching to WAL rewrites two header bytes, so the version has to be checked before the
    // journal mode is set. The byte comparison and the missing -wal file both depend on that
    // order.
    auto before = test::read_file(path);
    EXPECT_EQ(error_text(open_database(path)),
              "Die Datenbank stammt aus einer neueren App-Version (Schema 2, unterstützt bis 1). Bitte die neuere "
              "Version installieren oder ein Backup wiederherstellen.");
    EXPECT_TRUE(test::read_file(path) == before) << "the refused file was changed (its journal mode, say)";
    EXPECT_FALSE(std::filesystem::exists(dir / "pelvaro.db-wal"));
    auto c = raw(path);
    EXPECT_EQ(integer(c, "PRAGMA user_version"), 2);
    EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master"), std::vector<std::string>{"future"});
}

TEST(OpenDatabase, FailedMigrationLeavesNoTrace) {
    test::TempDir dir;
    auto path = dir / "pelvaro.db";
    {
        auto c = raw(path);
        // The file has schema 0, so the migration starts and then fails because a table named log
        // already exists. log is the last table to be created, so the others have been made by
        // then and must vanish again. Only the table from this line may remain, with user_version
        // still at 0.
        must(c.exec("CREATE TABLE log(x)"));
    }
    auto opened = open_database(path);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), base::CoreErrorKind::sqlite);
    EXPECT_TRUE(error_text(opened).starts_with("Datenbankfehler: ")) << error_text(opened);
    auto c = raw(path);
    EXPECT_EQ(integer(c, "PRAGMA user_version"), 0);
    EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master"), std::vector<std::string>{"log"});
}

TEST(OpenDatabase, ReportsFolderAndFileFailures) {
    test::TempDir dir;
    // A folder cannot be created below a plain file, so the open fails before SQLite is involved.
    // That gives the kind io and the prefix Dateifehler, where SQLite's own failures start with
    // Datenbankfehler.
    test::write_file(dir / "blocker", "a file where a folder should be");
    auto folder = open_database(dir / "blocker/sub/pelvaro.db");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind(), base::CoreErrorKind::io);
    EXPECT_TRUE(error_text(folder).starts_with("Dateifehler: ")) << error_text(folder);

    test::write_file(dir / "text.db", "this is no database, only some text that fills the header and more");
    EXPECT_EQ(error_text(open_database(dir / "text.db")), "Datenbankfehler: file is not a database");
}

class SchemaTest : public test::StoreTest {};

TEST_F(SchemaTest, AnEmptyTextIsNoNull) {
    auto lock = db->lock();
    auto stmt = must(lock->prepare("INSERT INTO settings VALUES('k',?1)"));
    // A default string_view has a null data pointer, and SQLite binds a null text pointer as NULL.
    // bind() has to turn it into a text of length zero.
    must(stmt.bind(1, std::string_view()));
    must(stmt.run());
    EXPECT_EQ(strings(lock.connection(), "SELECT value FROM settings"), std::vector<std::string>{""});
}

TEST_F(SchemaTest, SessionItemsBelongToTheirSession) {
    auto lock = db->lock();
    must(lock->exec(
        "INSERT INTO sessions VALUES('s1','p','P','t',NULL,'Von Hand','active');"
        "INSERT INTO session_items(session_id,kind,ref,title,status) VALUES('s1','measure','m','M','applied');"));
    // The insert above names no message, so the empty string comes from the column's default.
    EXPECT_EQ(strings(lock.connection(), "SELECT message FROM session_items"), std::vector<std::string>{""});

    auto orphan =
        lock->exec("INSERT INTO session_items(session_id,kind,ref,title,status) VALUES('none','k','r','t','s')");
    EXPECT_EQ(error_text(orphan), "Datenbankfehler: FOREIGN KEY constraint failed");

    // Deleting the session takes its items along, so the count below drops from 1 to 0 without a
    // DELETE on session_items.
    must(lock->exec("DELETE FROM sessions WHERE id='s1'"));
    EXPECT_EQ(integer(lock.connection(), "SELECT count(*) FROM session_items"), 0);
}

// --- several processes on one file ---

TEST(DatabaseProcesses, EightOpenersAtOnceAllSucceed) {
    test::TempDir dir;
    auto path = dir / "pelvaro.db";
    // the first round creates the file, the others open it while it exists
    for (int round = 0; round < 3; ++round) {
        // Eight processes open the same path. In round 0 they also compete to create the schema,
        // so one that loses the race has to find the finished tables instead of failing on a
        // second CREATE TABLE.
        test::StoreChildren children;
        for (int i = 0; i < 8; ++i)
            children.start(STORE_CHILD_PATH, {"open", path.string()});
        children.run();
        for (const auto& child : children.children())
            EXPECT_TRUE(child.exited_cleanly()) << "round " << round << ": " << child.output;
    }
    auto db = must(open_database(path));
    auto lock = db->lock();
    auto& c = lock.connection();
    EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                         "ORDER BY rowid"),
              kTables);
    EXPECT_EQ(integer(c, "PRAGMA user_version"), 1);
    // The table list and the schema number show that the migration took effect once, and
    // integrity_check reads through the file for damage left by the race.
    EXPECT_EQ(strings(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(DatabaseProcesses, AcknowledgedWritesSurviveKilledWriters) {
    test::TempDir dir;
    auto path = dir / "pelvaro.db";
    auto seed = std::random_device()();
    // Puts the seed into the message of a failing check, so the same delays can be drawn again.
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 250);

    // One write that a child reported on its output: the tag of the writer and the number of the
    // write.
    struct Ack {
        std::string tag;
        long n;
    };
    std::vector<Ack> acks;
    // the first round may kill a writer while it creates the schema
    for (int round = 0; round < 3; ++round) {
        test::StoreChildren children;
        std::vector<std::string> tags;
        for (int i = 0; i < 4; ++i) {
            // Round and index make the tag unique, r1w2 for the third writer of the second round,
            // so rows of earlier rounds cannot stand in for missing ones.
            tags.push_back(fmt::format("r{}w{}", round, i));
            children.start(STORE_CHILD_PATH, {"write", path.string(), tags.back()},
                           std::chrono::milliseconds(moment(random)));
        }
        children.run();
        ASSERT_FALSE(children.timed_out());
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const auto& child = children.children()[i];
            // A child that ended by itself would not have been interrupted, and the round would
            // prove nothing about killed writers.
            EXPECT_TRUE(child.killed()) << tags[i] << ": " << child.output;
            for (const auto& line : child.lines()) {
                ASSERT_FALSE(line.starts_with("error")) << tags[i] << ": " << line;
                acks.push_back({tags[i], std::stol(line)});
            }
        }
    }
    // Without this the loop at the end would pass with nothing to compare.
    ASSERT_FALSE(acks.empty()) << "no writer got as far as one write";

    auto db = must(open_database(path));
    auto lock = db->lock();
    auto& c = lock.connection();
    EXPECT_EQ(strings(c, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    auto log_rows = strings(c, "SELECT message FROM log");
    std::set<std::string> logged(log_rows.begin(), log_rows.end());
    auto setting_rows = strings(c, "SELECT key||'='||value FROM settings");
    std::set<std::string> settings(setting_rows.begin(), setting_rows.end());
    // Even numbers are looked up in the log and odd ones in the settings: r1w2 with 4 needs the
    // message "r1w2 4", with 5 the key r1w2.5 and the value 5. Only reported writes are required.
    // A row that was committed just before the kill but not reported may exist as well and is no
    // failure.
    for (const auto& ack : acks) {
        if (ack.n % 2 == 0)
            EXPECT_TRUE(logged.contains(fmt::format("{} {}", ack.tag, ack.n))) << ack.tag << " log row " << ack.n;
        else
            EXPECT_TRUE(settings.contains(fmt::format("{}.{}={}", ack.tag, ack.n, ack.n)))
                << ack.tag << " setting " << ack.n;
    }
}

} // namespace
} // namespace pelvaro::store

namespace pelvaro::store {
namespace {

// The connection reuses a statement it compiled, but never one that is still being read from.
TEST(SqliteStatements, AStatementInUseIsNeverHandedOutTwice) {
    test::TempDir dir;
    auto c = must(sqlite::Connection::open(dir / "s.db", sqlite::kOpenReadWriteCreate));
    must(c.exec("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(1),(2),(3);"));
    const std::string_view sql = "SELECT v FROM t WHERE v >= ?1 ORDER BY v";
    auto outer = must(c.prepare(sql));
    must(outer.bind(1, std::int64_t{1}));
    std::vector<std::int64_t> pairs;
    while (must(outer.step())) {
        // the same text while the outer one is half read: a statement of its own
        auto inner = must(c.prepare(sql));
        must(inner.bind(1, must(outer.column_int64(0))));
        while (must(inner.step()))
            pairs.push_back(must(outer.column_int64(0)) * 10 + must(inner.column_int64(0)));
    }
    // Each value is outer * 10 + inner, and the inner query starts at the outer value: 1 gives 11,
    // 12, 13, then 2 gives 22, 23, and 3 gives 33. With a shared statement the inner loop would
    // move the outer one, and the list would come out different.
    EXPECT_EQ(pairs, (std::vector<std::int64_t>{11, 12, 13, 22, 23, 33}));

    // reused afterwards: from its first row again, and with nothing left bound
    {
        // Dropped after its first row without being read to the end, so the connection has to
        // reset it before the next use.
        auto again = must(c.prepare(sql));
        must(again.bind(1, std::int64_t{3}));
        ASSERT_TRUE(must(again.step()));
        EXPECT_EQ(must(again.column_int64(0)), 3);
    }
    // A comparison with NULL is not true for any row. If the 3 bound above were still in place,
    // this step would find the row with the value 3.
    auto unbound = must(c.prepare(sql));
    EXPECT_FALSE(must(unbound.step())) << "?1 is NULL again, so no row";
}

} // namespace
} // namespace pelvaro::store
