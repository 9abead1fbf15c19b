#include "core/store/database.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::store {
namespace {

using test::error_text;
using test::must;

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

const std::vector<std::string> kTables{"settings",      "themes",     "profiles", "sessions",
                                       "session_items", "benchmarks", "prompts",  "log"};

TEST(OpenDatabase, CreatesFolderChainAndSchemaOne) {
    test::TempDir dir;
    auto path = dir / "a/b/c/pelvaro.db";
    auto db = must(open_database(path));
    EXPECT_EQ(db->path(), path);
    auto lock = db->lock();
    auto& c = lock.connection();
    EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                         "ORDER BY rowid"),
              kTables);
    EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'"),
              std::vector<std::string>{"log_at"});
    EXPECT_EQ(integer(c, "SELECT count(*) FROM sqlite_master WHERE type IN ('view','trigger')"), 0);
    EXPECT_EQ(integer(c, "PRAGMA user_version"), 1);
    EXPECT_EQ(strings(c, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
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
    EXPECT_EQ(error_text(open_database(path)),
              "Die Datenbank stammt aus einer neueren App-Version (Schema 2, unterstützt bis 1). Bitte die neuere "
              "Version installieren oder ein Backup wiederherstellen.");
    auto c = raw(path);
    EXPECT_EQ(integer(c, "PRAGMA user_version"), 2);
    EXPECT_EQ(strings(c, "SELECT name FROM sqlite_master"), std::vector<std::string>{"future"});
}

TEST(OpenDatabase, FailedMigrationLeavesNoTrace) {
    test::TempDir dir;
    auto path = dir / "pelvaro.db";
    {
        auto c = raw(path);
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
    must(stmt.bind(1, std::string_view()));
    must(stmt.run());
    EXPECT_EQ(strings(lock.connection(), "SELECT value FROM settings"), std::vector<std::string>{""});
}

TEST_F(SchemaTest, SessionItemsBelongToTheirSession) {
    auto lock = db->lock();
    must(lock->exec(
        "INSERT INTO sessions VALUES('s1','p','P','t',NULL,'Von Hand','active');"
        "INSERT INTO session_items(session_id,kind,ref,title,status) VALUES('s1','measure','m','M','applied');"));
    EXPECT_EQ(strings(lock.connection(), "SELECT message FROM session_items"), std::vector<std::string>{""});

    auto orphan =
        lock->exec("INSERT INTO session_items(session_id,kind,ref,title,status) VALUES('none','k','r','t','s')");
    EXPECT_EQ(error_text(orphan), "Datenbankfehler: FOREIGN KEY constraint failed");

    must(lock->exec("DELETE FROM sessions WHERE id='s1'"));
    EXPECT_EQ(integer(lock.connection(), "SELECT count(*) FROM session_items"), 0);
}

} // namespace
} // namespace pelvaro::store
