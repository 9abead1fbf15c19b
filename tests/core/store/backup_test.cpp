/*
 * Tests for writing, checking and restoring database backups, and for listing a backup folder.
 * Most tests fill the live database with rows marked by a tag, run an operation and compare full
 * text dumps taken before and after it, so a single lost, added or changed row shows. Raw SQLite
 * connections prepare the broken or foreign files, because the functions under test would refuse
 * to produce them. A restore runs as a check that yields the schema number, then a copy that is
 * told this number; some tests call the second step directly to reach states between the two.
 * Refusals are compared by their exact German text or by error kind.
 */
#include "core/store/backup.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/themes.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/time_zone.hpp"
#include "tests/support/without_root.hpp"

namespace pelvaro::store {
namespace {

using namespace std::chrono;
using test::error_text;
using test::must;

// The tables that fill() puts rows into. A new table in the schema belongs here and in fill(),
// otherwise neither the row comparison nor the missing-table test covers it.
const char* const kTables[] = {"settings",      "themes",     "profiles", "sessions",
                               "session_items", "benchmarks", "prompts",  "log"};

// A raw connection of the test's own, apart from the Database under test.
class RawConnection {
public:
    // The default flags leave out SQLITE_OPEN_CREATE, so a wrong path throws instead of quietly
    // creating an empty database. A test that wants a new file has to pass the flag itself.
    explicit RawConnection(const std::filesystem::path& path, int flags = SQLITE_OPEN_READWRITE) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string() + ": " + sqlite3_errmsg(db_));
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() { sqlite3_close_v2(db_); }

    // Runs one or several statements separated by semicolons. SQLite allocates the error message,
    // so it is copied into a std::string and released with sqlite3_free before the throw.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Returns the first column of each row as text. NULL comes back as an empty string, so a query
// that has to tell the two apart must wrap the column in quote(), as dump() does.
std::vector<std::string> query_column(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    std::vector<std::string> values;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        values.emplace_back(text != nullptr ? text : "");
    }
    sqlite3_finalize(stmt);
    return values;
}

// Every row of every table (sqlite_sequence included) as SQL literals, so types and blobs count.
std::vector<std::string> dump(sqlite3* db) {
    std::vector<std::string> rows;
    // Sorting by table name makes two dumps comparable even if the tables were created in a
    // different order.
    for (const auto& table : query_column(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        auto columns = query_column(db, "SELECT name FROM pragma_table_info('" + table + "')");
        // Builds one string expression per table. For settings with the columns key and value it
        // is SELECT 'settings:'||quote("key")||','||quote("value")||',' and a row reads
        // settings:'other','aa', in the dump. quote() writes NULL as a bare word, text in quotes
        // and blobs as X'..', and it keeps the concatenation from turning NULL as a whole when one
        // column is NULL.
        std::string select = "SELECT '" + table + ":'";
        for (const auto& column : columns)
            select += "||quote(\"" + column + "\")||','";
        select += " FROM \"" + table + "\" ORDER BY rowid";
        for (auto& row : query_column(db, select))
            rows.push_back(std::move(row));
    }
    return rows;
}

// The temporary lock lives until the end of the return expression, so the whole dump is read under
// it.
std::vector<std::string> dump(Database& db) {
    return dump(db.lock()->handle());
}

// Opened read-only, so that looking at a backup cannot change the file that is being compared.
std::vector<std::string> dump(const std::filesystem::path& path) {
    RawConnection connection(path, SQLITE_OPEN_READONLY);
    return dump(connection.handle());
}

// Rows in all eight tables, each marked with `tag` (hex digits, it also ends a blob) so two
// fillings never look alike.
void fill(Database& db, const std::string& tag, int log_rows = 3) {
    auto lock = db.lock();
    // Puts the tag in place of each @. The search goes on behind the inserted text, so the
    // replacement is not scanned again: with the tag aa, 'custom-@' becomes 'custom-aa'.
    auto sql = [&](std::string text) {
        for (auto pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos + tag.size()))
            text.replace(pos, 1, tag);
        must(lock->exec(text));
    };
    sql("INSERT INTO settings VALUES('app','{\"theme\":\"custom-@\"}'),('other','@');");
    sql("INSERT INTO themes VALUES('custom-@','Design @','{\"accent\":\"#123456\"}','2024-05-01T18:30:05+02:00');");
    sql("INSERT INTO profiles VALUES('p-@',0,'{\"name\":\"@\"}'),('q-@',1,'{}');");
    sql("INSERT INTO sessions VALUES('s-@','p-@','Profil @','2024-05-01T18:30:05+02:00',NULL,'manual','active');");
    // Has to come after the sessions row: session_id is a foreign key, and the insert fails while
    // the session does not exist.
    sql("INSERT INTO session_items(session_id,kind,ref,title,original,applied,status)"
        " VALUES('s-@','service','ref-@','Dienst @','an',NULL,'applied');");
    // The tag stands twice so that the number of hex digits stays even for a tag of any length, as
    // a blob literal requires. With aa the literal is x'00FF00aaaa', five bytes. The zero bytes
    // show whether blobs are copied by length and not as C strings.
    sql("INSERT INTO benchmarks VALUES('b-@','2024-05-01T18:30:05+02:00','{}',x'00FF00@@');");
    sql("INSERT INTO prompts VALUES('game-@.exe','p-@');");
    for (int i = 0; i < log_rows; ++i)
        sql("INSERT INTO log(at,level,area,message) VALUES('2024-05-01T18:30:05+02:00','info','test','@ " +
            std::to_string(i) + "');");
}

class BackupTest : public test::StoreTest {
protected:
    // A checked backup of a separate database filled with `tag`.
    std::filesystem::path backup_of_other(const std::string& tag) {
        // Lives in a folder of its own, so it does not meet the live pelvaro.db of the fixture.
        // The database object ends with this function and only the path of the finished backup
        // goes out.
        auto other = must(open_database(dir / "other" / "pelvaro.db", clock));
        fill(*other, tag);
        auto path = dir / "other" / "backup.db";
        EXPECT_EQ(must(backup_database(*other, path)), 1);
        return path;
    }
};

TEST_F(BackupTest, BackupKeepsEveryRowOfEveryTable) {
    fill(*db, "aa");
    // The test makes neither of the two folders, so the backup has to create the chain itself.
    auto path = dir / "backups" / "nested" / "first.db";

    // The value is the schema number of the written copy, the same one that check_backup reports
    // for the file.
    EXPECT_EQ(must(backup_database(*db, path)), 1);
    EXPECT_EQ(must(check_backup(path)), 1);

    auto live = dump(*db);
    // Guards the comparison below: a table without rows adds nothing to either dump, so a backup
    // that lost its content would still compare equal.
    for (const char* table : kTables)
        EXPECT_TRUE(std::any_of(live.begin(), live.end(),
                                [&](const std::string& row) { return row.starts_with(std::string(table) + ":"); }))
            << table << " has no rows";
    EXPECT_EQ(dump(path), live);
}

TEST_F(BackupTest, BackupReplacesAnExistingFile) {
    auto path = dir / "again.db";
    must(backup_database(*db, path));
    fill(*db, "bb");
    // The first copy was taken before the bb rows existed. Equal dumps therefore show that the
    // second run replaced the old content.
    must(backup_database(*db, path));
    EXPECT_EQ(dump(path), dump(*db));
}

TEST_F(BackupTest, CheckRefusesFilesThatAreNoUsableBackup) {
    auto sound = dir / "sound.db";
    // The 300 log rows give the damaged case a well filled table to break.
    fill(*db, "cc", 300);
    must(backup_database(*db, sound));

    // Derives a bad file from the sound one. The connection is a temporary that closes at the end
    // of its statement, so the file has its final bytes before the test reads them for comparison.
    auto copy_and = [&](const std::filesystem::path& path, const std::string& sql) {
        std::filesystem::copy_file(sound, path);
        RawConnection(path).exec(sql);
    };
    // make builds the file at the path it is given, and expected is the whole message that
    // check_backup has to answer with.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::string expected;
    };
    // The cases separate four answers. SQLite opens an empty file as an empty database, so it is
    // refused for lacking the app's content, while the text file cannot be read as a database at
    // all. Damage is reported apart from both, and a schema number above 1 is reported as newer,
    // whereas 0 and -1 count as no backup.
    const Case cases[] = {
        {"empty.db", [](const auto& p) { test::write_file(p, ""); }, "Die Datei ist keine Pelvaro-Sicherung."},
        {"text.db", [](const auto& p) { test::write_file(p, "Das ist keine Datenbank, sondern ein Brief.\n"); },
         "Die Datei ist keine gültige Pelvaro-Sicherung."},
        {"damaged.db",
         [&](const auto& p) {
             std::filesystem::copy_file(sound, p);
             // Garble the root page of the log table; page 1 with the header and schema stays intact.
             std::string root;
             std::int64_t page_size = 0;
             {
                 // The block closes the connection before the file is opened again for writing raw
                 // bytes.
                 RawConnection connection(p, SQLITE_OPEN_READONLY);
                 root = query_column(connection.handle(), "SELECT rootpage FROM sqlite_master WHERE name='log'")[0];
                 page_size = std::stoll(query_column(connection.handle(), "PRAGMA page_size")[0]);
             }
             std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
             // SQLite numbers pages from 1, so page n starts at (n - 1) * page_size. With root
             // page 5 and 4096 byte pages the write starts at 4 * 4096 + 8 = 16392 and covers 4080
             // bytes. It ends 8 bytes before the next page, so no neighbouring page is touched.
             file.seekp((std::stoll(root) - 1) * page_size + 8);
             std::string garbage(static_cast<std::size_t>(page_size) - 16, '\xA5');
             file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         },
         "Die Sicherung ist beschädigt."},
        {"no-sessions.db", [&](const auto& p) { copy_and(p, "DROP TABLE session_items; DROP TABLE sessions;"); },
         "Die Datei ist keine Pelvaro-Sicherung."},
        {"version-0.db", [&](const auto& p) { copy_and(p, "PRAGMA user_version=0;"); },
         "Die Datei ist keine Pelvaro-Sicherung."},
        {"version-negative.db", [&](const auto& p) { copy_and(p, "PRAGMA user_version=-1;"); },
         "Die Datei ist keine Pelvaro-Sicherung."},
        {"version-2.db", [&](const auto& p) { copy_and(p, "PRAGMA user_version=2;"); },
         "Die Sicherung stammt aus einer neueren App-Version."},
    };
    for (const auto& c : cases) {
        auto path = dir / c.name;
        c.make(path);
        // Read after make() and before the check, so the comparison below catches a check that
        // writes to the file, by switching its journal mode for example.
        auto before = test::read_file(path);
        EXPECT_EQ(error_text(check_backup(path)), c.expected) << c.name;
        EXPECT_EQ(test::read_file(path), before) << c.name << " was changed by the check";
    }
}

// The check run by someone who may not write beside the file. Root writes into any folder, so
// as root the check runs in a child that has given up root; nullopt when it cannot.
std::optional<std::string> check_without_write_access(const std::filesystem::path& path) {
    // Folds success and failure into one string, which is what without_root hands back. A success
    // with schema 1 reads "Schema 1", and a failure shows its message in the test output.
    auto text_of = [](const Result<std::int64_t>& checked) {
        return checked ? fmt::format("Schema {}", *checked) : error_text(checked);
    };
    return test::without_root([&] { return text_of(check_backup(path)); });
}

TEST_F(BackupTest, ABackupIsARollbackFileThatChecksOnAReadOnlyMedium) {
    fill(*db, "a9");
    // SQLite keeps the write-ahead log and its shared index in files named after the database with
    // -wal and -shm added.
    auto companions_left = [](const std::filesystem::path& file) {
        return std::filesystem::exists(file.string() + "-wal") || std::filesystem::exists(file.string() + "-shm");
    };
    auto path = dir / "backups" / "copy.db";
    must(backup_database(*db, path));

    // Bytes 18 and 19 of a SQLite header are the write and read format versions: 1 means rollback
    // journal, 2 means write-ahead log. A file marked 2 needs its companion files, which cannot be
    // created in a read-only folder. The size is asserted first because both bytes are then
    // accessed by index.
    auto header = test::read_file(path).substr(0, 20);
    ASSERT_EQ(header.size(), 20u);
    EXPECT_EQ(header[18], 1) << "written for the write-ahead log";
    EXPECT_EQ(header[19], 1) << "read through the write-ahead log";
    EXPECT_FALSE(companions_left(path)) << "the backup and its check left files beside the copy";
    EXPECT_EQ(query_column(db->lock()->handle(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"})
        << "the live database stays in WAL";

    // the file alone on a medium nobody may write to, as a burnt disc or a locked stick
    auto medium = dir / "medium";
    std::filesystem::create_directories(medium);
    std::filesystem::copy_file(path, medium / "copy.db");
    // A child without root has to be able to pass through the temporary folder to reach the
    // medium. The medium is locked last, since the copy above could not be created in a folder
    // without write permission.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(medium / "copy.db", std::filesystem::perms(0444));
    std::filesystem::permissions(medium, std::filesystem::perms(0555));
    auto checked = check_without_write_access(medium / "copy.db");
    // Restored before the skip and the expectations, so that each way out of the test leaves a
    // folder whose content can be deleted again.
    std::filesystem::permissions(medium, std::filesystem::perms(0755));
    if (!checked)
        GTEST_SKIP() << "cannot give up root here, so a read-only folder cannot be checked";
    EXPECT_EQ(*checked, "Schema 1");
    EXPECT_FALSE(companions_left(medium / "copy.db"));
}

TEST_F(BackupTest, AFailedCopyStepReportsItsOwnError) {
    // onto a file that is no database
    auto letter = dir / "letter.db";
    // Long enough to hold a complete header, but without SQLite's signature at the start. The
    // expected text is SQLite's own message, which shows that the cause of the failed step gets
    // through.
    test::write_file(letter, std::string(4096, 'x'));
    EXPECT_EQ(error_text(backup_database(*db, letter)), "Datenbankfehler: file is not a database");

    // a backup of another page size cannot be copied into the live database in WAL
    auto other = dir / "pages.db";
    {
        RawConnection c(other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // The page size only takes effect while the database is still empty, so it is set before
        // the migration creates the tables. The schema number then makes the file pass the check.
        c.exec("PRAGMA page_size=8192;" + std::string(MIGRATIONS[0]) + " PRAGMA user_version=1;");
    }
    // Shows that the check accepts the file, so the error below comes from the copy. SQLite
    // refuses to change the page size of a destination in WAL mode and reports it as read-only.
    ASSERT_EQ(must(check_backup(other)), 1);
    fill(*db, "b9");
    auto before = dump(*db);
    EXPECT_EQ(error_text(restore_from_backup(*db, other)), "Datenbankfehler: attempt to write a readonly database");
    EXPECT_EQ(dump(*db), before);
}

TEST_F(BackupTest, CheckWantsEveryTableOfTheSchema) {
    auto sound = dir / "sound.db";
    fill(*db, "c9");
    must(backup_database(*db, sound));
    for (const char* table : kTables) {
        // Each round starts from a fresh copy, so exactly one table is missing. Dropping a table
        // leaves user_version at 1, so the schema number alone would not give the file away.
        auto path = dir / fmt::format("without-{}.db", table);
        std::filesystem::copy_file(sound, path);
        RawConnection(path).exec(fmt::format("DROP TABLE {};", table));
        EXPECT_EQ(error_text(check_backup(path)), "Die Datei ist keine Pelvaro-Sicherung.") << table;
    }

    // profiles, settings and sessions alone: restoring it would lose the rest for good
    auto three = dir / "three.db";
    std::filesystem::copy_file(sound, three);
    RawConnection(three).exec("DROP TABLE themes; DROP TABLE session_items; DROP TABLE benchmarks; DROP TABLE "
                              "prompts; DROP TABLE log;");
    auto before = dump(*db);
    EXPECT_EQ(error_text(restore_from_backup(*db, three)), "Die Datei ist keine Pelvaro-Sicherung.");
    EXPECT_EQ(dump(*db), before);
}

TEST_F(BackupTest, CheckOfAMissingFileIsADatabaseError) {
    auto path = dir / "missing.db";
    auto checked = check_backup(path);
    ASSERT_FALSE(checked);
    // The kind is sqlite and not message: failing to open a file is told apart from the check's
    // own refusals. The last line makes sure that the attempt did not create the file.
    EXPECT_EQ(checked.error().kind(), base::CoreErrorKind::sqlite);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(BackupTest, RestoreReplacesAllContent) {
    auto backup = backup_of_other("dd");
    // Ten log rows against three in the backup: rows left over from the live database would show
    // in the dump, as would rows that were merged instead of replaced.
    fill(*db, "ee", 10);
    auto expected = dump(backup);
    ASSERT_NE(dump(*db), expected);

    ASSERT_OK(restore_from_backup(*db, backup));

    EXPECT_EQ(dump(*db), expected);
    // the live connection goes on working on the restored content
    auto themes = must(load_themes(*db));
    ASSERT_EQ(themes.size(), 1u);
    EXPECT_EQ(themes[0].id, "custom-dd");
    EXPECT_FALSE(std::filesystem::exists(dir / "pelvaro.import.db"));
    EXPECT_EQ(dump(backup), expected);
    // the backup is a rollback file; the live database it was copied into stays in WAL
    db.reset();
    EXPECT_EQ(test::read_file(dir / "pelvaro.db").substr(18, 2), "\x02\x02");
}

TEST_F(BackupTest, RestoreOfABadFileTouchesNothing) {
    fill(*db, "ff");
    auto before = dump(*db);
    auto path = dir / "newer.db";
    must(backup_database(*db, path));
    // The dump does not contain user_version, so the missing log rows are what would betray a
    // restore that copied the file before refusing it.
    RawConnection(path).exec("PRAGMA user_version=2; DELETE FROM log;");

    EXPECT_EQ(error_text(restore_from_backup(*db, path)), "Die Sicherung stammt aus einer neueren App-Version.");
    EXPECT_EQ(dump(*db), before);
}

TEST_F(BackupTest, RestoreOfAFileThatVanishedAfterTheCheckKeepsTheLiveData) {
    auto backup = backup_of_other("a1");
    fill(*db, "b1");
    auto before = dump(*db);
    EXPECT_EQ(must(check_backup(backup)), 1);
    std::filesystem::remove(backup);

    // the copy itself must not create the file and copy an empty database over the live one
    auto restored = restore_checked_backup(*db, backup, 1);
    // The 1 passed above is the schema from the earlier check, so this call goes straight to the
    // copy. An open that allowed creation would succeed here with an empty database.
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().kind(), base::CoreErrorKind::sqlite);
    EXPECT_EQ(dump(*db), before);
    EXPECT_FALSE(std::filesystem::exists(backup)) << "the restore created the vanished file";
    EXPECT_FALSE(restore_from_backup(*db, backup));
    EXPECT_EQ(dump(*db), before);
}

TEST_F(BackupTest, OlderSchemaIsMigratedThroughTheImportCopy) {
    fill(*db, "c2");
    // a file of schema 0 stands in for a backup of an older version
    auto old_backup = dir / "old.db";
    // SQLite reads an empty file as a database without tables whose user_version is 0.
    test::write_file(old_backup, "");
    // Holds no valid database, so the restore only succeeds if it clears the old import copy away
    // instead of opening it.
    test::write_file(dir / "pelvaro.import.db", "left over from an earlier try");

    ASSERT_OK(restore_checked_backup(*db, old_backup, 0));

    EXPECT_FALSE(std::filesystem::exists(dir / "pelvaro.import.db"));
    EXPECT_EQ(test::read_file(old_backup), "") << "the backup itself is never migrated";
    auto lock = db->lock();
    EXPECT_EQ(must(read_user_version(lock.connection())), 1);
    // fill() had put two settings and three log rows into the live database. A sum of 0 shows that
    // these five are gone, and the query itself only compiles if the migration created both
    // tables.
    auto count = must(lock->prepare("SELECT (SELECT count(*) FROM settings) + (SELECT count(*) FROM log)"));
    must(count.step());
    EXPECT_EQ(must(count.column_int64(0)), 0);
}

TEST_F(BackupTest, RestoreGivesUpOnTheThirdBusy) {
    auto backup = backup_of_other("c1");
    fill(*db, "d1");
    auto before = dump(*db);

    // SQLite's busy handler of the live connection (busy_timeout) holds the first step for 5 s of
    // real time; once it has given up, the retries come back busy at once.
    RawConnection writer(dir / "pelvaro.db");
    writer.exec("BEGIN IMMEDIATE; INSERT INTO settings VALUES('writer','holds the lock');");
    auto restored = restore_from_backup(*db, backup);
    writer.exec("ROLLBACK;");

    ASSERT_FALSE(restored);
    EXPECT_EQ(sqlite::primary_code(restored.error()), SQLITE_BUSY) << error_text(restored);
    // Three attempts have two pauses between them. Both run on the fixture's clock and add up to
    // 200 ms, so a different number of retries or another delay changes one of the two values.
    EXPECT_EQ(clock.sleeps(), 2);
    EXPECT_EQ(clock.slept(), milliseconds(200));
    EXPECT_EQ(dump(*db), before);
}

TEST_F(BackupTest, CollectKeepsOnlyReadableDbFiles) {
    test::ScopedTimeZone zone(test::kBerlin);
    auto folder = dir / "backups";
    // A folder whose name ends in .db must not be listed. The files below are left out for other
    // reasons: an extension in capitals, a -wal companion and a name without an extension. Only
    // a.db remains, with the 5 bytes written into it.
    std::filesystem::create_directories(folder / "e.db");
    test::write_file(folder / "a.db", "12345");
    test::write_file(folder / "b.DB", "x");
    test::write_file(folder / "c.db-wal", "x");
    test::write_file(folder / "d", "x");
    // 2024-05-01T16:30:05Z
    std::filesystem::last_write_time(folder / "a.db",
                                     std::chrono::file_clock::from_sys(base::WallTime(seconds(1714581005))));

    auto files = collect_backup_files(must(list_folder(folder)));

    // In Berlin the time 16:30:05 UTC falls into summer time, so the date reads 18:30:05 with the
    // offset +02:00.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(base::json::write_compact(write_json(files[0])),
              R"({"name":"a.db","date":"2024-05-01T18:30:05+02:00","size":5})");
}

TEST(BackupFiles, CollectSkipsUnreadableEntriesAndKeepsTheOrder) {
    test::ScopedTimeZone zone("UTC0");
    auto entry = [](const char* path, std::uint64_t size) {
        return Result<FolderEntry>(FolderEntry{.path = path, .last_write = base::WallTime(seconds(0)), .size = size});
    };
    // The unreadable entry and the one without an extension drop out without failing the whole
    // list. z.db stays ahead of y.db, which shows that the collection does not sort by name.
    std::vector<Result<FolderEntry>> listing{
        entry("/x/z.db", 1),    base::fail(base::message_error("nicht lesbar")),
        entry("/x/y.db", 2),    entry("/x/noext", 3),
        entry("/x/\xFF.db", 4),
    };
    auto files = collect_backup_files(listing);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "z.db");
    EXPECT_EQ(files[0].date, "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(files[1].name, "y.db");
    EXPECT_EQ(files[1].size, 2u);
    // The byte FF is not valid UTF-8. It becomes the replacement character U+FFFD, so the name can
    // still go into JSON text.
    EXPECT_EQ(files[2].name, "\uFFFD.db");
}

TEST(BackupFiles, ListingAMissingFolderIsAFileError) {
    test::TempDir dir;
    // A missing folder is an error of its own and does not pass for a folder without backups.
    auto listed = list_folder(dir / "missing");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), base::CoreErrorKind::io);
}

} // namespace
} // namespace pelvaro::store
