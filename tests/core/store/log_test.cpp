/*
 * Checks the stored log from writing to export. Entries go in through the log functions or raw SQL
 * and come back through query_log, newest first. LogTest gets its database and a settable clock
 * from StoreTest, so stamps and ids can be compared with fixed values. prune_log and
 * clear_log_entries are judged by the rows they leave, and collect_log_rows turns a query result
 * into export text.
 */
#include "core/store/log.hpp"

#include <gtest/gtest.h>

#include "core/base/json.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/time_zone.hpp"

namespace pelvaro::store {
namespace {

using test::error_text;
using test::must;

class LogTest : public test::StoreTest {
protected:
    // Writes a row with a stamp of the test's choosing, which log_info can't do because it takes
    // the time from the clock. stmt is declared after lock, so it is destroyed while the lock is
    // still held.
    void insert_row(std::string_view at, std::string_view message) {
        auto lock = db->lock();
        auto stmt = must(lock->prepare("INSERT INTO log(at,level,area,message) VALUES(?1,'info','App',?2)"));
        must(stmt.bind(1, at));
        must(stmt.bind(2, message));
        must(stmt.run());
    }

    // Keeps the order of query_log, so one comparison covers sorting and filtering. A level of
    // nullopt means any level, and an empty search matches every row.
    std::vector<std::string> messages(const std::optional<std::string>& level, std::string_view search,
                                      std::int64_t limit = 500) {
        std::vector<std::string> out;
        for (const auto& row : must(query_log(*db, level, search, limit)))
            out.push_back(row.message);
        return out;
    }
};

TEST_F(LogTest, RowsAreStampedByTheClockAndListedNewestFirst) {
    test::ScopedTimeZone zone("UTC0");
    clock.set_wall(base::WallTime(std::chrono::seconds(1714564800)));
    log_info(*db, "App", "erste");
    clock.advance(std::chrono::seconds(1));
    // No clock step lies between this row and the next, so both carry 12:00:01 and their order
    // can't come from the stamp alone.
    log_warn(*db, "Profil", "zweite");
    log_error(*db, "Update", "dritte");

    auto rows = must(query_log(*db, std::nullopt, "", 500));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].message, "dritte");
    EXPECT_EQ(rows[0].level, "error");
    EXPECT_EQ(rows[2].at, "2024-05-01T12:00:00+00:00");
    EXPECT_EQ(rows[1].at, "2024-05-01T12:00:01+00:00");
    EXPECT_GT(rows[0].id, rows[1].id);
    EXPECT_EQ(base::json::write_compact(write_json(rows[2])),
              R"({"id":1,"at":"2024-05-01T12:00:00+00:00","level":"info","area":"App","message":"erste"})");
}

TEST_F(LogTest, FiltersByLevelSearchAndLimit) {
    log_info(*db, "Profil", "Profil aktiviert");
    log_warn(*db, "App", "Warnung");
    log_error(*db, "Update", "Fehler beim Laden");
    log_info(*db, "App", "ÄRGER groß");

    EXPECT_EQ(messages("warn", ""), std::vector<std::string>{"Warnung"});
    EXPECT_EQ(messages(std::nullopt, "").size(), 4u);
    EXPECT_EQ(messages(std::nullopt, "PROFIL"), std::vector<std::string>{"Profil aktiviert"});
    EXPECT_EQ(messages(std::nullopt, "update"), std::vector<std::string>{"Fehler beim Laden"}); // found by area
    // SQLite's lower() folds A to Z only
    EXPECT_TRUE(messages(std::nullopt, "ärger").empty());
    // G, R and O are folded on both sides; ß is the same bytes in both and needs no folding.
    EXPECT_EQ(messages(std::nullopt, "GROß"), std::vector<std::string>{"ÄRGER groß"});
    EXPECT_EQ(messages(std::nullopt, "", 2), (std::vector<std::string>{"ÄRGER groß", "Fehler beim Laden"}));
    // Levels compare exactly: info is stored, so Info finds nothing.
    EXPECT_TRUE(messages("Info", "").empty());
}

TEST_F(LogTest, WritingNeverFailsTheCaller) {
    {
        auto lock = db->lock();
        must(lock->exec("DROP TABLE log"));
    }
    log_error(*db, "App", "geht ins Leere");
    EXPECT_TRUE(error_text(query_log(*db, std::nullopt, "", 10)).starts_with("Datenbankfehler: no such table"));
}

TEST_F(LogTest, ClearKeepsCountingIds) {
    log_info(*db, "App", "a");
    log_info(*db, "App", "b");
    ASSERT_OK(clear_log_entries(*db));
    EXPECT_TRUE(messages(std::nullopt, "").empty());
    log_info(*db, "App", "c");
    // Rows 1 and 2 are gone, yet the next id is 3: a clear doesn't free ids for reuse.
    EXPECT_EQ(must(query_log(*db, std::nullopt, "", 1))[0].id, 3);
}

TEST_F(LogTest, PruneComparesStampsWithTheLocalCutoff) {
    test::ScopedTimeZone zone(test::kBerlin);
    clock.set_wall(base::WallTime(std::chrono::seconds(1719741600))); // 2024-06-30T12:00:00+02:00
    // Ninety days before the clock's 2024-06-30 12:00 is 2024-04-01 12:00, both at +02:00. This
    // row is one second older and goes; the next equals the cutoff and stays.
    insert_row("2024-04-01T11:59:59+02:00", "zu alt");
    insert_row("2024-04-01T12:00:00+02:00", "genau an der Grenze");
    insert_row("2024-06-30T11:00:00+02:00", "neu");
    EXPECT_EQ(must(prune_log(*db, 90)), 1u);
    EXPECT_EQ(messages(std::nullopt, ""), (std::vector<std::string>{"neu", "genau an der Grenze"}));
    EXPECT_EQ(must(prune_log(*db, 90)), 0u);
}

TEST(LogExport, LinesOldestFirstWithControlCharactersBlanked) {
    std::vector<LogEntry> newest_first{
        {2, "2024-05-01T12:00:01+02:00", "warn", "App", "zweite"},
        {1, "2024-05-01T12:00:00+02:00", "info", "Profil", "a\r\nb\tc"},
    };
    // Tab separates fields and CRLF ends a line, so neither may survive inside a message. CR, LF
    // and tab each become one space, hence two spaces between a and b.
    EXPECT_EQ(collect_log_rows(newest_first), "2024-05-01T12:00:00+02:00\tinfo\tProfil\ta  b c\r\n"
                                              "2024-05-01T12:00:01+02:00\twarn\tApp\tzweite\r\n");
    EXPECT_EQ(collect_log_rows({}), "");
}

TEST_F(LogTest, ExportHoldsTheNewestHundredThousandRows) {
    {
        auto lock = db->lock();
        // The recursion ends at 100001, one row more than the export takes. All rows share one
        // stamp, so it can't tell which is oldest.
        must(lock->exec("BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<100001) "
                        "INSERT INTO log(at,level,area,message) SELECT 't','info','App','m'||i FROM n; COMMIT;"));
    }
    auto text = collect_log_rows(must(query_log(*db, std::nullopt, "", kLogExportLimit)));
    EXPECT_TRUE(text.starts_with("t\tinfo\tApp\tm2\r\n"));
    EXPECT_TRUE(text.ends_with("t\tinfo\tApp\tm100001\r\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100000);
}

} // namespace
} // namespace pelvaro::store
