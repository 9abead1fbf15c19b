/*
 * Pins the exact results of supervisor functions that turn plain values into other values: exit
 * codes into text, a setup path and a folder into a command line, two paths into a yes or no, two
 * errors into one. Most tests walk a table of literal cases. The retry loop gets a FakeClock, so
 * its pauses can be read back as a count and a total. Error texts are compared whole, so a changed
 * word in them fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/exit_status.hpp"
#include "supervisor/installer_command.hpp"
#include "supervisor/path_match.hpp"
#include "supervisor/rollback.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::supervisor {
namespace {

using namespace std::chrono_literals;
using test::error_text;

// 0x7fffffff is the largest value still shown in decimal, 2147483647; one more sets bit 31 and
// switches to hexadecimal. The last case pins lower-case digits.
TEST(ExitStatusTest, DecimalUnlessBit31IsSet) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "exit code: 0"},
        {2, "exit code: 2"},
        {0x7fffffffu, "exit code: 2147483647"},
        {0x80000000u, "exit code: 0x80000000"},
        {0xC0000005u, "exit code: 0xc0000005"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(exit_status_text(code), text) << code;
}

TEST(InstallerCommandTest, ProgramQuotedAndTheFolderAppendedAsItStands) {
    // `line` is the raw command line, `arguments` the same line split at the spaces outside
    // quotes, so the two functions have to agree for each pair of paths.
    struct Case {
        const char* setup;
        const char* install_dir;
        const char* line;
        std::vector<std::string> arguments;
    };
    // In the second case the unquoted folder falls into two arguments, "/D=/opt/Pelvaro" and
    // "Spiele/app"; joined by one space they give the folder back. The third keeps the folder's
    // trailing backslash in both forms.
    const Case cases[] = {
        {"/data/updates/setups/Setup.exe",
         "/opt/Pelvaro",
         R"("/data/updates/setups/Setup.exe" /S /UPDATE /D=/opt/Pelvaro)",
         {"/data/updates/setups/Setup.exe", "/S", "/UPDATE", "/D=/opt/Pelvaro"}},
        // No quotes around the folder: the installer takes the rest of its command line after /D=.
        {"/data/my updates/Setup 1.4.exe",
         "/opt/Pelvaro Spiele/app",
         R"("/data/my updates/Setup 1.4.exe" /S /UPDATE /D=/opt/Pelvaro Spiele/app)",
         {"/data/my updates/Setup 1.4.exe", "/S", "/UPDATE", "/D=/opt/Pelvaro", "Spiele/app"}},
        {R"(C:\Users\Spieler\setups\Setup.exe)",
         R"(C:\Program Files\Pelvaro\)",
         R"("C:\Users\Spieler\setups\Setup.exe" /S /UPDATE /D=C:\Program Files\Pelvaro\)",
         {R"(C:\Users\Spieler\setups\Setup.exe)", "/S", "/UPDATE", R"(/D=C:\Program)", R"(Files\Pelvaro\)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installer_command_line(c.setup, c.install_dir).value(), c.line);
        EXPECT_EQ(installer_arguments(c.setup, c.install_dir).value(), c.arguments) << c.setup;
    }
}

TEST(InstallerCommandTest, AProgramPathTheLineCannotCarryIsRefused) {
    const std::string refused = "Dateifehler: Falscher Parameter. (os error 87)";
    // A quote inside the path would end the quoted program name early, after /data/Setup.
    EXPECT_EQ(error_text(installer_command_line("/data/Setup\".exe", "/opt/Pelvaro")), refused);
    EXPECT_EQ(error_text(installer_arguments("/data/Setup\".exe", "/opt/Pelvaro")), refused);
    // The splitter would read the closing quote as escaped and start some other file.
    EXPECT_EQ(error_text(installer_arguments("/data/Setup\\", "/opt/Pelvaro")), refused);
}

TEST(SameFolderTest, SeparatorsTrailingOnesAndTheDriveLetterCaseMakeNoDifference) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Case is ignored for the drive letter alone: c: equals C:, but "program files" is not
    // "Program Files". "C:Program Files" has no separator after the colon, which makes it relative
    // to the drive's current folder, so it must not match the rooted path.
    const Case cases[] = {
        {R"(C:\Program Files\Pelvaro)", R"(C:\Program Files\Pelvaro)", true},
        {R"(C:\Program Files\Pelvaro\)", R"(C:\Program Files\Pelvaro)", true},
        {R"(C:/Program Files/Pelvaro)", R"(C:\Program Files\Pelvaro)", true},
        {R"(c:\Program Files\Pelvaro)", R"(C:\Program Files\Pelvaro)", true},
        {R"(C:\Program Files\\Pelvaro)", R"(C:\Program Files\Pelvaro)", true},
        {"/opt/Pelvaro/", "/opt/Pelvaro", true},
        {R"(C:\program files\Pelvaro)", R"(C:\Program Files\Pelvaro)", false},
        {R"(C:\Program Files\Pelvaro)", R"(D:\Program Files\Pelvaro)", false},
        {R"(C:\Program Files\Pelvaro)", R"(C:\Program Files\Pelvaro\bin)", false},
        {R"(C:\Program Files\Pelvaro2)", R"(C:\Program Files\Pelvaro)", false},
        {R"(C:Program Files\Pelvaro)", R"(C:\Program Files\Pelvaro)", false},
        {"opt/Pelvaro", "/opt/Pelvaro", false},
        {"", "/opt/Pelvaro", false},
    };
    for (const auto& c : cases) {
        // Asked in both orders, because the answer must not depend on which path comes first.
        EXPECT_EQ(same_folder(c.a, c.b), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(same_folder(c.b, c.a), c.same) << c.b << " | " << c.a;
    }
}

TEST(FolderRetryTest, TwentyTriesWithPausesThenALastOne) {
    struct Case {
        int succeeds_at; // 0: never
        int calls;
        int sleeps;
        bool ok;
    };
    // Success at try 5 means four failures and four pauses, 2 s in total. Try 21 still counts, as
    // it follows the twentieth pause; without success the loop ends there after 20 * 500 ms = 10
    // s.
    const Case cases[] = {{1, 1, 0, true}, {5, 5, 4, true}, {21, 21, 20, true}, {0, 21, 20, false}};
    for (const auto& c : cases) {
        test::FakeClock clock;
        int calls = 0;
        auto result = retry_folder_step(clock, [&]() -> Result<void> {
            // `calls` is already 1 at the first comparison, so a `succeeds_at` of 0 never matches.
            if (++calls == c.succeeds_at)
                return {};
            return base::fail(base::message_error(fmt::format("attempt {}", calls)));
        });
        EXPECT_EQ(calls, c.calls) << c.succeeds_at;
        EXPECT_EQ(clock.sleeps(), c.sleeps) << c.succeeds_at;
        EXPECT_EQ(clock.slept(), c.sleeps * 500ms) << c.succeeds_at;
        EXPECT_EQ(result.has_value(), c.ok) << c.succeeds_at;
        if (!c.ok) {
            EXPECT_EQ(error_text(result), "attempt 21") << "the last attempt's error";
        }
    }
}

TEST(RollbackErrorTest, BothTextsInOneMessage) {
    auto failure = base::message_error("Der Installer ist fehlgeschlagen.");
    // A roll-back that worked adds nothing: the result holds no error even though a failure was
    // passed in.
    EXPECT_TRUE(with_rollback_error(Result<void>{}, failure));
    Result<void> failed = base::fail(base::CoreError(base::io_error_from_errno(EACCES)));
    auto combined = with_rollback_error(failed, failure);
    EXPECT_EQ(error_text(combined), "Der Installer ist fehlgeschlagen. Auch das Zurückrollen ist fehlgeschlagen: "
                                    "Dateifehler: Zugriff verweigert (os error 13)");
    // The roll-back error came in as an I/O error, but the joined one is a plain message, so its
    // kind no longer tells the two apart.
    EXPECT_EQ(combined.error().kind(), base::CoreErrorKind::message);
}

} // namespace
} // namespace pelvaro::supervisor
