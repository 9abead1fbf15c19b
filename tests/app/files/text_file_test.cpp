#include "app/files/text_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::app {
namespace {

using test::error_text;

constexpr const char* kTooLarge = "Die Datei ist zu groß.";
constexpr const char* kNoText = "Die Datei ist keine Textdatei.";

TEST(ReadTextFile, ReadsUpToTheLimitAndRefusesOneByteMore) {
    test::TempDir dir;
    test::write_file(dir / "at.txt", std::string(64, 'a'));
    test::write_file(dir / "over.txt", std::string(65, 'a'));
    test::write_file(dir / "empty.txt", "");

    EXPECT_EQ(read_text_file(dir / "at.txt", 64), std::string(64, 'a'));
    EXPECT_EQ(error_text(read_text_file(dir / "over.txt", 64)), kTooLarge);
    EXPECT_EQ(read_text_file(dir / "empty.txt", 0), "");
}

TEST(ReadTextFile, RefusesWhatIsNoUtf8Text) {
    test::TempDir dir;
    test::write_file(dir / "umlaut.txt", "Grün");
    test::write_file(dir / "latin1.txt", "Gr\xfcn");

    EXPECT_EQ(read_text_file(dir / "umlaut.txt", 100), "Grün");
    EXPECT_EQ(error_text(read_text_file(dir / "latin1.txt", 100)), kNoText);
    EXPECT_EQ(error_text(read_text_file(dir.path(), 100)), kNoText); // a folder
}

TEST(ReadTextFile, MissingFileIsAFileError) {
    test::TempDir dir;
    auto read = read_text_file(dir / "missing.txt", 100);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), base::CoreErrorKind::io);
}

// A FIFO without a writer would block a plain open or read for good, and a device has no end: the
// call runs in a child that an alarm ends, so a hang fails the test instead of stalling it.
TEST(ReadTextFile, RefusesFifosAndDevicesWithoutHanging) {
    test::TempDir dir;
    auto fifo = dir / "pipe.pelvaro";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    for (std::filesystem::path path : {fifo, std::filesystem::path("/dev/zero")}) {
        EXPECT_EXIT(
            {
                alarm(10);
                auto read = read_text_file(path, 1024);
                std::_Exit(!read && error_text(read) == kNoText ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << path;
    }
}

} // namespace
} // namespace pelvaro::app
