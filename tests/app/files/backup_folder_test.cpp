/*
 * Tests backups written into the data folder: the names they get and the error when the folder
 * can't be made. Each test points VOKT_DATA_DIR at a temporary directory before it builds the app
 * state, so the backups land in "backups" below it.
 */
#include "app/files/backup_folder.hpp"

#include <gtest/gtest.h>

#include "core/store/backup.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/time_zone.hpp"

namespace pelvaro::app {
namespace {

using test::must;

TEST(BackupToFolder, NamesByLocalTimeAndKeepsTwoOfTheSameSecond) {
    test::ScopedTimeZone zone(test::kBerlin);
    test::TempDir dir;
    test::FakeClock clock; // 2023-11-14 23:13:20 in Berlin
    test::FakeSelfInfo self;
    self.env["VOKT_DATA_DIR"] = dir.path().string();
    auto app = must(build_app_state(self, clock));

    // All four names carry the same second, so only the label or a counter tells them apart. The
    // counter belongs to time and label together: "vor-0.13.0" gets none, and the next "manuell"
    // goes on with 3.
    auto first = must(backup_to_folder(*app, "manuell"));
    auto second = must(backup_to_folder(*app, "manuell"));
    auto third = must(backup_to_folder(*app, "vor-0.13.0"));
    auto fourth = must(backup_to_folder(*app, "manuell"));

    auto folder = dir / "backups";
    EXPECT_EQ(first, folder / "20231114-231320-manuell.db");
    EXPECT_EQ(second, folder / "20231114-231320-manuell-2.db");
    EXPECT_EQ(third, folder / "20231114-231320-vor-0.13.0.db");
    EXPECT_EQ(fourth, folder / "20231114-231320-manuell-3.db");
    for (const auto& path : {first, second, third, fourth})
        EXPECT_EQ(store::check_backup(path), 1) << path;
}

TEST(BackupToFolder, FolderThatCannotBeMadeIsAFileError) {
    test::TempDir dir;
    test::FakeSelfInfo self;
    self.env["VOKT_DATA_DIR"] = dir.path().string();
    auto app = must(build_app_state(self));
    // A plain file already holds the folder's name, so no directory can be created there.
    test::write_file(dir / "backups", "a file where the folder belongs");

    auto backup = backup_to_folder(*app, "manuell");
    ASSERT_FALSE(backup.has_value());
    EXPECT_EQ(backup.error().kind(), base::CoreErrorKind::io);
}

} // namespace
} // namespace pelvaro::app
