/*
 * Checks how child processes are started, waited for and ended, and whether a held file is still
 * the one its name leads to. The process tests run real programs from /bin or small scripts in a
 * temporary folder, and read the outcome from exit codes and written files. Failed starts and
 * opens are compared with win32 error codes, although the programs are POSIX ones. The held-file
 * test takes one table of changes and applies each to a newly opened file.
 */
#include "pelvaro/platform/child_process.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "pelvaro/platform/held_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Throws because the ASSERT macros need a function returning void; the exception fails the calling
// test before it can use a child that never started.
ChildProcess start_shell(const std::string& script, const std::optional<fs::path>& folder = std::nullopt) {
    auto child = ChildProcess::start({"/bin/sh", "-c", script}, folder);
    if (!child)
        throw std::runtime_error("start failed: " + std::to_string(child.error().code));
    return std::move(*child);
}

TEST(ChildProcessTest, RunsInTheGivenFolderAndGivesTheExitCode) {
    test::TempDir dir;
    auto child = start_shell("pwd > where; exit 3", dir.path());
    EXPECT_EQ(child.wait().value(), 3u);
    EXPECT_EQ(test::read_file(dir / "where"), dir.path().string() + "\n");
    EXPECT_EQ(child.exit_code().value(), std::optional<std::uint32_t>(3)) << "the code stays after the wait";
}

TEST(ChildProcessTest, TellsARunningProgramFromAnEndedOneAndEndsIt) {
    // Not through a shell: its sleep would outlive it and hold the test's output open.
    auto started = ChildProcess::start({"/bin/sleep", "30"});
    ASSERT_TRUE(started);
    auto& child = *started;
    EXPECT_EQ(child.exit_code().value(), std::nullopt) << "still running, and asking does not wait";
    ASSERT_TRUE(child.terminate());
    // A program ended by a signal reports 128 plus the signal's number: SIGKILL is 9, so 137.
    EXPECT_EQ(child.wait().value(), 128u + SIGKILL);
    EXPECT_TRUE(child.terminate()) << "ending an ended program is no failure";
}

TEST(ChildProcessTest, AProgramThatCannotStartFailsAsWindowsWould) {
    test::TempDir dir;
    EXPECT_EQ(ChildProcess::start({(dir / "missing").string()}).error().code, win32::file_not_found);
    test::write_file(dir / "plain", "#!/bin/sh\n");
    EXPECT_EQ(ChildProcess::start({(dir / "plain").string()}).error().code, win32::access_denied) << "not executable";
    // /bin/true exists, so the missing working folder alone has to fail the start.
    EXPECT_EQ(ChildProcess::start({"/bin/true"}, dir / "no-folder").error().code, win32::file_not_found);
}

TEST(ChildProcessTest, ARelativeProgramIsTheOneNamedHereNotInTheNewFolder) {
    test::TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "elsewhere/bin");
    test::write_file(dir / "bin/tool", "#!/bin/sh\nexit 4\n");
    test::write_file(dir / "elsewhere/bin/tool", "#!/bin/sh\nexit 5\n");
    fs::permissions(dir / "bin/tool", fs::perms::owner_all);
    fs::permissions(dir / "elsewhere/bin/tool", fs::perms::owner_all);
    auto old = fs::current_path();
    fs::current_path(dir.path());
    // Both folders hold a bin/tool, and the exit code tells which one ran: 4 for the one under the
    // current folder, 5 for the one under the child's new folder.
    auto child = ChildProcess::start({"bin/tool"}, dir / "elsewhere");
    // Restored before the assertion, which may leave the function early and would keep the whole
    // test program in the temporary folder.
    fs::current_path(old);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait().value(), 4u);
}

TEST(WaitForProcessEndTest, WaitsForAnotherProcessAndCountsAMissingOneAsEnded) {
    auto child = start_shell("sleep 0.3");
    EXPECT_FALSE(wait_for_process_end(child.pid(), 10ms));
    EXPECT_TRUE(wait_for_process_end(child.pid(), 10s)) << "an ended, not yet reaped child has ended";
    ASSERT_TRUE(child.wait());
    EXPECT_TRUE(wait_for_process_end(child.pid(), 10s)) << "gone altogether";
    EXPECT_TRUE(wait_for_process_end(0, 10s));
    // As a signed 32-bit pid this is -1, which, like 0, kill() and waitpid() take for a group of
    // processes and not for a single one.
    EXPECT_TRUE(wait_for_process_end(4'294'967'295u, 10s));
}

TEST(HeldFileTest, TellsWhetherTheNameStillNamesTheFileAsItWasOpened) {
    test::TempDir dir;
    auto path = dir / "setup.exe";
    struct Case {
        const char* what;
        void (*change)(const fs::path&);
        bool same;
        const char* held_content;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, true, "installer"},
        {"read", [](const fs::path& p) { (void)test::read_file(p); }, true, "installer"},
        {"replaced by a file of the same content",
         [](const fs::path& p) {
             // The rename puts a different file under the name, so equal content must not count as
             // the same file.
             test::write_file(p.string() + ".new", "installer");
             fs::rename(p.string() + ".new", p);
         },
         false, "installer"},
        {"written in place", [](const fs::path& p) { test::write_file(p, "installex"); }, false, "installex"},
        {"removed", [](const fs::path& p) { fs::remove(p); }, false, "installer"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, because the one before may have replaced, altered or removed
        // it.
        test::write_file(path, "installer");
        auto held = HeldFile::open(path);
        ASSERT_TRUE(held) << c.what;
        // Time stamps are coarser than a test; a write must still tell.
        std::this_thread::sleep_for(10ms);
        c.change(path);
        EXPECT_EQ(held->still_named_by(path), c.same) << c.what;
        // After a removal or replacement the opened file still reads "installer"; a write in place
        // shows through as "installex", which has the same length, so size alone could not tell.
        EXPECT_EQ(test::read_file(held->content_path()), c.held_content) << c.what << ": the held file is read";
    }
    EXPECT_EQ(HeldFile::open(dir / "missing").error().code, win32::file_not_found);
    EXPECT_EQ(HeldFile::open(dir.path()).error().code, win32::access_denied) << "a folder is no file to hold";
}

} // namespace
} // namespace pelvaro::platform
