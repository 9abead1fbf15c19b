/*
 * Checks how compatibility_for judges a release against the schema of the current database:
 * compatible, in need of a backup, or blocked with a reason. Tests fill a backups folder with real
 * database copies and with files that must be passed over, set their modification times and
 * compare the returned variant.
 */
#include "core/update/compatibility.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/base/time_text.hpp"
#include "core/store/backup.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/time_zone.hpp"
#include "tests/support/update_fixtures.hpp"

namespace pelvaro::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CompatibilityTest : public test::StoreTest {
protected:
    // A real backup of the test's database, last written at the given time.
    fs::path backup(std::string_view name, base::WallTime written) {
        // The time is set after the copy is made, since writing the file would set it to the
        // present. last_write_time takes file clock values, hence the conversion.
        auto path = backups / name;
        EXPECT_TRUE(store::backup_database(*db, path).has_value());
        fs::last_write_time(path, std::chrono::file_clock::from_sys(written));
        return path;
    }
    Release release(std::int64_t schema) {
        Release r = test::valid_release("0.11.0");
        r.schema = schema;
        return r;
    }

    // Dates are expected as local time text. With Berlin fixed, a December time reads +01:00
    // whatever zone the machine is in.
    test::ScopedTimeZone zone{test::kBerlin};
    // Only the path; the folder is not created here, and the check without a backups folder relies
    // on that.
    fs::path backups = dir / "backups";
    base::WallTime t0 = base::WallTime(std::chrono::seconds(1'766'235'785)); // 2025-12-20T14:03:05+01:00
};

TEST_F(CompatibilityTest, AReleaseThatReadsThisSchemaIsOk) {
    // A release fits when its schema equals the database's or is higher, and no backups folder is
    // needed for that answer.
    EXPECT_EQ(compatibility_for(release(1), backups), Compatibility(Compatible{}));
    EXPECT_EQ(compatibility_for(release(2), backups), Compatibility(Compatible{}));
    EXPECT_EQ(compatibility_for(release(3), backups, 3), Compatibility(Compatible{}));
}

TEST_F(CompatibilityTest, WithoutAFittingBackupItIsBlocked) {
    const Compatibility blocked = Blocked{"Version 0.11.0 liest Datenbanken nur bis Schema 1, deine hat Schema 2. Eine "
                                          "passende Sicherung gibt es nicht."};
    EXPECT_EQ(compatibility_for(release(1), backups, 2), blocked) << "no backups folder";

    fs::create_directories(backups);
    // Four things to pass over: content that is no database, an extension in capitals, a foreign
    // extension, and a folder with the right ending.
    test::write_file(backups / "damaged.db", "not a database");
    backup("capitals.DB", t0);
    backup("other.sqlite", t0);
    fs::create_directory(backups / "folder.db");
    EXPECT_EQ(compatibility_for(release(1), backups, 2), blocked);

    backup("fits-schema-1.db", t0);
    EXPECT_EQ(compatibility_for(release(0), backups, 1),
              Compatibility(Blocked{"Version 0.11.0 liest Datenbanken nur bis Schema 0, deine hat Schema 1. Eine "
                                    "passende Sicherung gibt es nicht."}))
        << "a backup of a newer schema than the release reads does not fit";
}

TEST_F(CompatibilityTest, OffersTheNewestUsableBackup) {
    fs::create_directories(backups);
    // By time alone, the file one hour newer or the one two hours newer would win. Both are
    // unusable, so the answer is the newest of the rest.
    backup("a-old.db", t0 - 86400s);
    auto newest = backup("b-new.db", t0);
    backup("c-newer-but-capitals.DB", t0 + 3600s);
    test::write_file(backups / "d-newest-but-damaged.db", "junk");
    fs::last_write_time(backups / "d-newest-but-damaged.db", std::chrono::file_clock::from_sys(t0 + 7200s));

    auto result = compatibility_for(release(1), backups, 2);
    ASSERT_TRUE(std::holds_alternative<NeedsBackup>(result));
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(std::get<NeedsBackup>(result), (NeedsBackup{newest, "2025-12-20T14:03:05+01:00"}));
    EXPECT_EQ(base::json::write_compact(compatibility_to_json(result)),
              R"({"kind":"backup","file":")" + newest.string() + R"(","date":"2025-12-20T14:03:05+01:00"})");
}

TEST_F(CompatibilityTest, OfBackupsOfOneSecondTheLaterPathWins) {
    fs::create_directories(backups);
    // Half a second apart, so both files give the same date text, which is that of t0.
    auto later = backup("b.db", t0 + 500ms);
    backup("a.db", t0);
    EXPECT_EQ(compatibility_for(release(1), backups, 2),
              Compatibility(NeedsBackup{later, base::format_rfc3339_local(t0)}));
}

TEST_F(CompatibilityTest, ARelativeBackupsFolderGivesAFullPath) {
    fs::create_directories(backups);
    backup("a.db", t0);
    auto cwd = fs::current_path();
    fs::current_path(dir.path());
    auto result = compatibility_for(release(1), "backups", 2);
    // The working directory belongs to the whole process. It is restored before the ASSERT, which
    // could leave the test early.
    fs::current_path(cwd);
    ASSERT_TRUE(std::holds_alternative<NeedsBackup>(result));
    EXPECT_EQ(std::get<NeedsBackup>(result).file, backups / "a.db");
}

TEST(CompatibilityJsonTest, KindFirstThenTheVariantsMembers) {
    EXPECT_EQ(base::json::write_compact(compatibility_to_json(Compatible{})), R"({"kind":"ok"})");
    EXPECT_EQ(base::json::write_compact(compatibility_to_json(Blocked{"Grund"})),
              R"({"kind":"blocked","reason":"Grund"})");
}

} // namespace
} // namespace pelvaro::update
