/*
 * Checks how benchmark records are inserted, listed, edited and deleted in a database, and what a
 * damaged row does to these calls. Tests build records with run(), store them and read them back
 * through the store's loaders, while the fixture's helpers go to the table directly to look at a
 * row or overwrite its JSON text. That text holds the record; the creation time also stands in a
 * column of its own, and the frame times are loaded apart from the record. Errors are compared by
 * kind or by their German text, so rewording a message breaks tests here.
 */
#include "core/bench/benchmark_store.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::bench {
namespace {

using test::error_text;
using test::must;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives a record whose fields are finite and whose samples, apps and findings are empty, so a test
// changes just what it is about. Two calls with the same arguments give equal records, which lets
// a test build the expected value anew instead of keeping a copy.
Benchmark run(std::string id, std::string created_at) {
    return Benchmark{.id = std::move(id),
                     .name = "Lauf",
                     .created_at = std::move(created_at),
                     .game = "Spiel",
                     .profile_id = "p1",
                     .profile_name = "Profil",
                     .source = "rtss",
                     .duration = 60,
                     .stats = {.frames = 2, .avg_fps = 100},
                     .notes = "alt"};
}

class BenchmarkStoreTest : public test::StoreTest {
protected:
    // Keeps the order in which load_benchmarks returns the records, so a comparison checks sorting
    // as well as content.
    std::vector<std::string> listed_ids() {
        std::vector<std::string> ids;
        for (const auto& b : must(load_benchmarks(*db)))
            ids.push_back(b.id);
        return ids;
    }

    // What the table itself holds for one benchmark, before any JSON is read. frames_null tells a
    // NULL column from an empty blob, which load_benchmark_frames does not: a run without frames
    // just loads as an empty list.
    struct Row {
        std::string created_at;
        std::string data;
        bool frames_null = false;
    };
    // Throws when the id has no row, which fails the test at once. The lock is declared before the
    // statement and so is released after it, and the texts are copied into Row before either goes
    // away.
    Row row(std::string_view id) {
        auto lock = db->lock();
        auto stmt = must(lock->prepare("SELECT created_at,data,frames IS NULL FROM benchmarks WHERE id=?1"));
        must(stmt.bind(1, id));
        if (!must(stmt.step()))
            throw std::runtime_error("no row");
        return Row{must(stmt.column_text(0)), must(stmt.column_text(1)), must(stmt.column_int64(2)) == 1};
    }

    // Replaces the JSON text of a row without going through a record, so a test can plant text
    // that the program would not write itself. The row must exist already: the expected result of
    // 1 fails for an id that was not inserted.
    void put_data(std::string_view id, std::string_view data) {
        auto lock = db->lock();
        EXPECT_EQ(must(store_benchmark_data(lock.connection(), id, data)), 1);
    }
};

TEST_F(BenchmarkStoreTest, ListsNewestFirstAndLaterInsertsFirstAmongEqualTimes) {
    EXPECT_TRUE(must(load_benchmarks(*db)).empty());
    ASSERT_OK(insert_benchmark(*db, run("a", "2024-05-01T10:00:00+02:00"), {}));
    ASSERT_OK(insert_benchmark(*db, run("b", "2024-05-02T09:00:00+02:00"), {}));
    ASSERT_OK(insert_benchmark(*db, run("c", "2024-05-01T10:00:00+02:00"), {}));
    ASSERT_OK(insert_benchmark(*db, run("d", "2024-05-01T10:00:00+02:00"), {}));
    // b is a day newer and comes first. a, c and d share one time and were inserted in that order,
    // so they come out reversed.
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"b", "d", "c", "a"}));
    EXPECT_EQ(must(load_benchmarks(*db)).front(), run("b", "2024-05-02T09:00:00+02:00"));
}

// Frame times go in as double and come back as float, so 16.666666666666668 is compared with
// 16.666666f. A run without frames gives an empty list and no chart points, whereas an id without
// a row is an error.
TEST_F(BenchmarkStoreTest, KeepsFramesAsThirtyTwoBitFloatsAndNullWithout) {
    std::vector<double> frames{10, 16.666666666666668, 8};
    ASSERT_OK(insert_benchmark(*db, run("f", "2024-05-01T10:00:00+02:00"), frames));
    ASSERT_OK(insert_benchmark(*db, run("none", "2024-05-01T10:00:00+02:00"), {}));

    EXPECT_EQ(must(load_benchmark_frames(*db, "f")), (std::vector<float>{10.0f, 16.666666f, 8.0f}));
    EXPECT_TRUE(row("none").frames_null);
    EXPECT_TRUE(must(load_benchmark_frames(*db, "none")).empty());
    EXPECT_TRUE(chart_points(must(load_benchmark_frames(*db, "none"))).empty());

    auto missing = load_benchmark_frames(*db, "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::CoreErrorKind::sqlite);
    EXPECT_TRUE(error_text(missing).starts_with("Datenbankfehler: ")) << error_text(missing);
}

// The second insert has another name and no frames. Finding "Lauf" and the frame time 5 afterwards
// shows that the refused insert changed neither the record nor the frames.
TEST_F(BenchmarkStoreTest, AStoredIdIsNeverReplacedAndDeletingTwiceSucceeds) {
    ASSERT_OK(insert_benchmark(*db, run("a", "2024-05-01T10:00:00+02:00"), std::vector<double>{5}));
    auto again = run("a", "2025-01-01T00:00:00+01:00");
    again.name = "anders";
    auto duplicate = insert_benchmark(*db, again, {});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().kind(), base::CoreErrorKind::sqlite);
    EXPECT_EQ(must(load_benchmarks(*db)).at(0).name, "Lauf");
    EXPECT_EQ(must(load_benchmark_frames(*db, "a")), std::vector<float>{5.0f});

    ASSERT_OK(remove_benchmark(*db, "a"));
    // The row is gone by now; removing it again must still report success.
    ASSERT_OK(remove_benchmark(*db, "a"));
    EXPECT_TRUE(listed_ids().empty());
}

// One row that cannot be read makes the whole list unreadable.
TEST_F(BenchmarkStoreTest, AnUnreadableRowFailsTheList) {
    ASSERT_OK(insert_benchmark(*db, run("a", "2024-05-01T10:00:00+02:00"), {}));
    ASSERT_OK(insert_benchmark(*db, run("b", "2024-05-02T10:00:00+02:00"), {}));
    // A null duration can't be read, though a missing one would take its default.
    put_data("a", R"({"id":"a","duration":null})");
    auto listed = load_benchmarks(*db);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind(), base::CoreErrorKind::json);
    EXPECT_TRUE(error_text(listed).starts_with("Daten sind nicht lesbar: ")) << error_text(listed);
    // Row b is intact, yet editing it fails with the same error as the list as long as row a can't
    // be read.
    EXPECT_EQ(error_text(edit_benchmark(*db, "b", "x", "", std::nullopt)), error_text(listed));
}

// The list the page gets takes a row the program wrote as it was read, and writes any other form
// again; either way it is what the records write, with the same error for a damaged row.
TEST_F(BenchmarkStoreTest, TheListIsWhatTheRecordsWriteWhateverFormARowIsStoredIn) {
    auto full = run("full", "2024-05-09T10:00:00+02:00");
    // The values are picked for number formatting: 1.2500000000000002 is the double next to 1.25
    // and needs all its digits, and -0.0 has a sign to keep. The second sample also leaves out
    // some optional values, which are written as null.
    full.samples = {{.t = 0.25, .cpu = 30.5, .ram_gb = 11.2, .gpu = 85, .core = 61.25},
                    {.t = 1.2500000000000002, .cpu = 0, .ram_gb = -0.0, .cpu_temp = 62, .vram_gb = 6.5}};
    full.conditions = Conditions{.os = "Windows 11", .measures = {"Spielmodus"}, .app_version = "0.12.0"};
    full.apps = {{"Browser", "browser.exe", "known", "", 8.5, 20, 1 << 20, 2 << 20, 3}};
    full.findings = {{"warn", "Browser belegt CPU", "Im Schnitt 8,0 % CPU."}};
    full.profile_id.reset();
    full.profile_name.reset();
    ASSERT_OK(insert_benchmark(*db, full, {}));
    // All of these can be read but differ from what write_benchmark gives. The last one has the
    // usual keys in the usual order and differs in its empty stats, where the program writes nine
    // nulls.
    const char* stored_forms[] = {
        R"({"id":"whole","createdAt":"2024-05-08T10:00:00+02:00","duration":60})", // a whole number, missing keys
        R"({"createdAt":"2024-05-07T10:00:00+02:00","id":"order","unknown":[1]})", // another order, unknown key
        R"({"id":"kinds","createdAt":"2024-05-06T10:00:00+02:00","stats":{"frames":-0,"avgFps":1},"samples":[{"t":1,"cpu":2.5,"ramGb":3,"gpu":null}]})",
        R"({"id":"null","name":"N","createdAt":"2024-05-05T10:00:00+02:00","game":"","profileId":null,"profileName":null,"source":"csv","duration":1.5,"stats":{},"samples":[],"conditions":null,"notes":"","apps":[],"findings":[]})",
    };
    // The record is inserted first, which fills the row's other columns from what was read.
    // Inserting alone would store the program's own form, so the raw text is put over it
    // afterwards.
    for (const char* data : stored_forms) {
        auto record = must(read_benchmark(data));
        ASSERT_OK(insert_benchmark(*db, record, {}));
        put_data(record.id, data);
    }
    // the program's own form but for whole numbers where it writes floating point
    auto almost = full;
    almost.id = "almost";
    almost.created_at = "2024-05-04T10:00:00+02:00";
    ASSERT_OK(insert_benchmark(*db, almost, {}));
    auto data = row("almost").data;
    // Keeps the key up to its colon and puts 60 after it: "duration":60.0 becomes "duration":60,
    // and the first "t":0.25 becomes "t":60. The check on the position makes the test fail if the
    // written form changes and there is nothing left to replace.
    for (std::string_view from : {R"("duration":60.0)", R"("t":0.25)"}) {
        auto at = data.find(from);
        ASSERT_NE(at, data.npos) << from;
        data.replace(at, from.size(), std::string(from.substr(0, from.find(':') + 1)) + "60");
    }
    put_data("almost", data);

    auto list = must(load_benchmark_list(*db));
    auto expected = base::json::write_json(must(load_benchmarks(*db)));
    // One full record, four stored forms and the altered copy.
    ASSERT_EQ(list.size(), 6u);
    // The expected list is built from the parsed records. Comparing the compact text catches a
    // difference in key order or number format, such as 60 against 60.0; the second check compares
    // the values.
    EXPECT_EQ(base::json::write_compact(list), base::json::write_compact(expected));
    EXPECT_TRUE(base::json::json_equal(list, expected));

    // The first sample is fine and the second has text for t, so the path in the message has to
    // name index 1. Both loaders must give the same message, whichever way they read the row.
    put_data("order", R"({"id":"order","samples":[{"t":1},{"t":"2"}]})");
    auto damaged = load_benchmark_list(*db);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(error_text(damaged), error_text(load_benchmarks(*db)));
    EXPECT_EQ(error_text(damaged), "Daten sind nicht lesbar: samples[1].t: invalid type: string \"2\", expected f64");
}

// A process whose load could not be computed left NaN in the record; written as null it would lock
// every stored benchmark away.
TEST_F(BenchmarkStoreTest, ARunWithNaNLoadsIsStoredListedEditedAndDeleted) {
    ASSERT_OK(insert_benchmark(*db, run("old", "2024-05-01T10:00:00+02:00"), {}));
    auto b = run("nan", "2024-05-02T10:00:00+02:00");
    // NaN is set both in numbers that must be there (duration, cpu, cpu_avg, cpu_max) and in
    // optional ones (low1, gpu), because the two are stored differently: the first become 0, the
    // second become absent.
    b.duration = kNaN;
    b.stats.low1 = kNaN;
    b.samples = {{.t = 1, .cpu = kNaN, .ram_gb = 8, .gpu = kNaN}};
    b.apps = {{.app = "Dienst",
               .exe = "svc.exe",
               .program_class = "protected",
               .cpu_avg = kNaN,
               .cpu_max = kNaN,
               .memory_avg = 10,
               .memory_max = 20,
               .processes = 1}};
    // A NaN among the frame times must not make the insert fail either.
    ASSERT_OK(insert_benchmark(*db, b, std::vector<double>{kNaN, 10}));

    auto listed = must(load_benchmarks(*db));
    ASSERT_EQ(listed.size(), 2u);
    // The run with NaN is a day newer than the old one, so it is first in the list.
    const auto& stored = listed[0];
    EXPECT_EQ(stored.id, "nan");
    EXPECT_EQ(stored.duration, 0.0);
    EXPECT_FALSE(stored.stats.low1);
    EXPECT_EQ(stored.stats.avg_fps, 100.0);
    EXPECT_EQ(stored.samples.at(0).cpu, 0.0);
    EXPECT_FALSE(stored.samples.at(0).gpu);
    EXPECT_EQ(stored.apps.at(0).cpu_avg, 0.0);
    EXPECT_EQ(stored.apps.at(0).cpu_max, 0.0);
    // Compared with the finite form and not with b itself, since NaN is not equal to itself and b
    // would never match.
    EXPECT_EQ(stored, finite_benchmark(b));

    auto edited = must(edit_benchmark(*db, "nan", "Mit NaN", "", std::nullopt));
    EXPECT_EQ(edited.name, "Mit NaN");
    ASSERT_OK(remove_benchmark(*db, "nan"));
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"old"});
}

// Length is counted in characters, not bytes, and the name is trimmed before it is counted. 80
// umlauts take 160 bytes and still pass as a name. As notes, 80 umlauts and 1920 letters make
// exactly 2000 characters in 2080 bytes; one more letter is refused.
TEST_F(BenchmarkStoreTest, EditChecksNameAndNotesInCharactersBeforeAnyAccess) {
    const std::string kLimits = "Der Name muss 1 bis 80 Zeichen lang sein, die Notiz höchstens 2000.";
    ASSERT_OK(insert_benchmark(*db, run("a", "2024-05-01T10:00:00+02:00"), {}));
    std::string umlauts;
    for (int i = 0; i < 80; ++i)
        umlauts += "ä";
    struct Case {
        std::string name;
        std::string notes;
        std::string stored_name; // empty: refused
    };
    // In the first case the 80 letters are surrounded by white space, including U+3000, and pass
    // because it is cut off first. A name of nothing but white space is empty after trimming and
    // is refused like an empty one.
    const std::vector<Case> cases = {
        {" \t" + std::string(80, 'n') + "\u3000\n", "", std::string(80, 'n')},
        {std::string(81, 'n'), "", ""},
        {"   \u00a0\t", "", ""},
        {"", "", ""},
        {umlauts, "", umlauts},
        {umlauts + "ö", "", ""},
        {"n", std::string(2000, 'x'), "n"},
        {"n", std::string(2001, 'x'), ""},
        {"n", umlauts + std::string(1920, 'x'), "n"},
        {"n", umlauts + std::string(1921, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + std::to_string(c.notes.size()));
        auto edited = edit_benchmark(*db, "a", c.name, c.notes, std::nullopt);
        if (c.stored_name.empty()) {
            EXPECT_EQ(error_text(edited), kLimits);
            // refused before the store is looked at: the same for an id that does not exist
            EXPECT_EQ(error_text(edit_benchmark(*db, "nope", c.name, c.notes, std::nullopt)), kLimits);
        } else {
            ASSERT_TRUE(edited) << error_text(edited);
            EXPECT_EQ(edited->name, c.stored_name);
            EXPECT_EQ(must(load_benchmarks(*db)).at(0).name, c.stored_name);
        }
    }
    // With a valid name and notes the missing id is reported, so the limits message above comes
    // from the earlier check.
    EXPECT_EQ(error_text(edit_benchmark(*db, "nope", "n", "", std::nullopt)), "Benchmark nicht gefunden.");
}

TEST_F(BenchmarkStoreTest, EditRewritesOnlyTheDataText) {
    auto original = run("a", "2024-05-01T10:00:00+02:00");
    ASSERT_OK(insert_benchmark(*db, original, std::vector<double>{7, 9}));
    ASSERT_OK(insert_benchmark(*db, run("b", "2024-05-03T10:00:00+02:00"), {}));

    // The name is trimmed, but the notes keep their spaces.
    auto edited = must(edit_benchmark(*db, "a", "  Neu  ", "  Notiz  ", ProfileLink{"p2", "Leise"}));
    auto expected = original;
    expected.name = "Neu";
    expected.notes = "  Notiz  ";
    expected.profile_id = "p2";
    expected.profile_name = "Leise";
    EXPECT_EQ(edited, expected);
    // The edited run stays second: b is newer, and an edit does not move a record in the list.
    EXPECT_EQ(must(load_benchmarks(*db)).at(1), expected);

    // Passing no link removes the stored profile; it does not mean leaving it as it was. A caller
    // that wants to keep the profile has to pass it again.
    auto unlinked = must(edit_benchmark(*db, "a", "Neu", "", std::nullopt));
    EXPECT_FALSE(unlinked.profile_id);
    EXPECT_FALSE(unlinked.profile_name);
    EXPECT_EQ(row("a").created_at, "2024-05-01T10:00:00+02:00");
    // The stored text is exactly what the returned record writes, while the creation time, the
    // frames and the other row stay as they were inserted.
    EXPECT_EQ(row("a").data, write_benchmark(unlinked));
    EXPECT_EQ(must(load_benchmark_frames(*db, "a")), (std::vector<float>{7, 9}));
    EXPECT_EQ(must(load_benchmarks(*db)).at(0), run("b", "2024-05-03T10:00:00+02:00"));
}

} // namespace
} // namespace pelvaro::bench
