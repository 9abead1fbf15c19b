/*
 * Checks on a real temporary folder how files are written, copied and appended to when the name
 * already leads somewhere else. Writing and copying put a new file under the name, appending
 * refuses such names, and writing to a path the user chose follows the link. The tests plant links
 * first and then read both ends.
 */
#include "core/base/file_bytes.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/planted_link.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::base {
namespace {

namespace fs = std::filesystem;
using test::error_text;
using test::read_file;
using test::write_file;

TEST(FreshFileTest, WritingByNameNeverReachesAnotherFile) {
    test::TempDir dir;
    // A name planted beforehand that leads to another file; the write must replace the name and
    // leave that file as it was.
    test::PlantedLink link(dir / "job.json", dir / "notes.txt");
    ASSERT_OK(write_file_bytes(link.name, "job"));
    EXPECT_TRUE(link.left_alone());
    EXPECT_EQ(read_file(link.name), "job");

    // a second name of the user's file
    write_file(dir / "diary.txt", "diary");
    // Both names now share one file, so writing in place through "healthy" would change the diary
    // too.
    fs::create_hard_link(dir / "diary.txt", dir / "healthy");
    ASSERT_OK(write_file_bytes(dir / "healthy", "token", 0644, true));
    EXPECT_EQ(read_file(dir / "diary.txt"), "diary");
    EXPECT_EQ(read_file(dir / "healthy"), "token");

    // an old file of the program is replaced; a folder under the name is not
    ASSERT_OK(write_file_bytes(dir / "healthy", "new"));
    EXPECT_EQ(read_file(dir / "healthy"), "new");
    fs::create_directories(dir / "outcome.json/inside");
    EXPECT_EQ(error_text(write_file_bytes(dir / "outcome.json", "x")),
              "Dateifehler: Das ist ein Ordner und keine Datei. (os error 21)");
    EXPECT_TRUE(fs::exists(dir / "outcome.json/inside"));
}

TEST(FreshFileTest, ACopyIsAFileOfItsOwnWithTheSourcesPermissions) {
    test::TempDir dir;
    write_file(dir / "program", "binary");
    // The source is reached through a link, yet the copy must carry the 0750 of the program
    // itself.
    fs::permissions(dir / "program", fs::perms(0750));
    fs::create_symlink(dir / "program", dir / "program-link");
    test::PlantedLink link(dir / "pelvaro.db.neu", dir / "photo.jpg");

    ASSERT_OK(copy_file_fresh(dir / "program-link", link.name));
    EXPECT_TRUE(link.left_alone());
    EXPECT_EQ(read_file(link.name), "binary");
    EXPECT_EQ(fs::status(link.name).permissions(), fs::perms(0750));

    fs::create_directories(dir / "folder");
    EXPECT_EQ(error_text(copy_file_fresh(dir / "folder", dir / "copy")),
              "Dateifehler: Das ist ein Ordner und keine Datei. (os error 21)");
    EXPECT_EQ(error_text(copy_file_fresh(dir / "missing", dir / "copy")),
              "Dateifehler: Das System kann die angegebene Datei nicht finden. (os error 2)");
    // Both failed copies must leave nothing under the target name, not even an empty file.
    EXPECT_FALSE(fs::exists(dir / "copy"));
}

TEST(FreshFileTest, AppendingGoesOnlyToARegularFileOfOneName) {
    test::TempDir dir;
    ASSERT_OK(append_file_bytes(dir / "supervisor.log", "one\n"));
    ASSERT_OK(append_file_bytes(dir / "supervisor.log", "two\n"));
    EXPECT_EQ(read_file(dir / "supervisor.log"), "one\ntwo\n");

    test::PlantedLink link(dir / "link.log", dir / "letter.txt");
    EXPECT_FALSE(append_file_bytes(link.name, "line\n"));
    EXPECT_EQ(read_file(link.victim), test::PlantedLink::kContent);
    // Opening a dangling link with permission to create would make the file it points to, so the
    // target must still be missing afterwards.
    fs::create_symlink(dir / "nowhere", dir / "dangling.log");
    EXPECT_FALSE(append_file_bytes(dir / "dangling.log", "line\n"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    write_file(dir / "letter2.txt", "letter");
    fs::create_hard_link(dir / "letter2.txt", dir / "hard.log");
    EXPECT_FALSE(append_file_bytes(dir / "hard.log", "line\n"));
    EXPECT_EQ(read_file(dir / "letter2.txt"), "letter");

    // Opening a pipe for writing normally blocks until a reader comes. The call has to return with
    // an error, or the test would hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    EXPECT_FALSE(append_file_bytes(dir / "pipe.log", "line\n")) << "without a reader, and without waiting for one";
}

TEST(FreshFileTest, APathTheUserChoseIsWrittenWhereItLeads) {
    test::TempDir dir;
    write_file(dir / "kept.pelvaro", "old");
    fs::create_symlink(dir / "kept.pelvaro", dir / "chosen.pelvaro");
    ASSERT_OK(write_chosen_file_bytes(dir / "chosen.pelvaro", "export"));
    // The link itself must survive: here the user's file at its end is the one to be rewritten.
    EXPECT_TRUE(fs::is_symlink(dir / "chosen.pelvaro"));
    EXPECT_EQ(read_file(dir / "kept.pelvaro"), "export");
}

} // namespace
} // namespace pelvaro::base
