#include "core/system/processes/programs.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_machine.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::system {
namespace {

using namespace std::chrono_literals;
using test::error_text;
using test::must;

class CloseProgram : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        fake = std::make_shared<test::FakeMachine>(sim);
        platform::use_machine(fake);
        // Pelvaro (1000) was started by explorer (900); the game runs beside it.
        procs().table = {
            {.pid = 900, .name = "explorer.exe", .path = "C:\\Windows\\explorer.exe"},
            {.pid = 950, .parent = 900, .name = "Launcher.exe", .path = "C:\\Games\\Launcher.exe"},
            {.pid = 1000, .parent = 950, .name = "Pelvaro.exe", .path = "C:\\Program Files\\Pelvaro\\Pelvaro.exe"},
            {.pid = 2000, .parent = 900, .name = "Spiel.exe", .path = "C:\\Games\\Spiel.exe"},
            {.pid = 2001, .parent = 2000, .name = "spiel.exe", .path = "C:\\Games\\Spiel.exe"},
            {.pid = 3000, .parent = 900, .name = "vgc.exe", .path = "C:\\Program Files\\Riot Vanguard\\vgc.exe"},
        };
        for (auto& p : procs().table)
            if (!p.parent && p.pid != 900)
                p.parent = 900;
    }
    test::FakeProcesses& procs() { return fake->processes_fake; }
    test::FakeWindows& windows() { return fake->windows_fake; }

    std::shared_ptr<test::FakeMachine> fake;
    test::FakeClock clock;
};

TEST_F(CloseProgram, NotRunningOrRefused) {
    EXPECT_EQ(must(close_running_program("Fehlt.exe", std::nullopt, 10s, clock)), false);
    EXPECT_EQ(error_text(close_running_program("VGC.EXE", std::nullopt, 10s, clock)),
              "VGC.EXE ist geschützt: Anti-Cheat, wird nie verändert");
    EXPECT_EQ(error_text(close_running_program("Launcher.exe", std::nullopt, 10s, clock)),
              "Launcher.exe hat Pelvaro gestartet und würde es mit beenden.");
    EXPECT_TRUE(windows().posted.empty());
    EXPECT_TRUE(procs().forced.empty());
    EXPECT_EQ(clock.sleeps(), 0);
}

TEST_F(CloseProgram, OneProtectedProcessProtectsTheProgram) {
    procs().table.push_back({.pid = 2002, .parent = 2000, .name = "Spiel.exe", .path = std::nullopt});
    EXPECT_EQ(error_text(close_running_program("Spiel.exe", std::nullopt, 10s, clock)),
              "Spiel.exe ist geschützt: Kein Zugriff, vermutlich Systemprozess");
}

TEST_F(CloseProgram, WindowlessProgramIsForcedAfterOnePoll) {
    EXPECT_EQ(must(close_running_program("spiel.exe", std::nullopt, 10s, clock)), false);
    EXPECT_EQ(procs().forced, (std::vector<std::uint32_t>{2000, 2001}));
    EXPECT_EQ(clock.slept(), 300ms + 500ms);
}

TEST_F(CloseProgram, PoliteCloseIsEnough) {
    windows().windows = {{.handle = 1, .pid = 2000, .visible = true},
                         {.handle = 2, .pid = 2000, .visible = false},
                         {.handle = 3, .pid = 2000, .visible = true, .owned = true}};
    windows().close_ends_process = true;
    procs().remove(2001);
    EXPECT_EQ(must(close_running_program("Spiel.exe", std::nullopt, 10s, clock)), false);
    EXPECT_EQ(windows().posted, std::vector<std::uint64_t>{1}) << "only visible windows without an owner";
    EXPECT_TRUE(procs().forced.empty());
}

TEST_F(CloseProgram, AWindowThatStaysOpenIsNeverForced) {
    windows().windows = {{.handle = 1, .pid = 2000, .visible = true}};
    EXPECT_EQ(must(close_running_program("Spiel.exe", std::nullopt, 1000ms, clock)), true);
    EXPECT_TRUE(procs().forced.empty());
    EXPECT_EQ(clock.slept(), 1200ms) << "polls every 300 ms until past the deadline";
}

// Its window is gone, but the program is still writing its recording: it is given the timeout.
TEST_F(CloseProgram, AProgramStillSavingAfterItsWindowClosedIsNotForced) {
    windows().windows = {{.handle = 1, .pid = 2000, .visible = true}};
    windows().close_hides_window = true;
    const auto saved_at = clock.mono_now() + 5s;
    procs().before_list = [&] {
        if (clock.mono_now() >= saved_at) {
            procs().remove(2000);
            procs().remove(2001);
        }
    };
    EXPECT_EQ(must(close_running_program("Spiel.exe", std::nullopt, 10s, clock)), false);
    EXPECT_TRUE(procs().forced.empty());
    EXPECT_GE(clock.slept(), 5s);
}

TEST_F(CloseProgram, AProgramHangingOnAfterItsWindowClosedIsForcedAtTheDeadline) {
    windows().windows = {{.handle = 1, .pid = 2000, .visible = true}};
    windows().close_hides_window = true;
    EXPECT_EQ(must(close_running_program("Spiel.exe", std::nullopt, 1000ms, clock)), false);
    EXPECT_EQ(procs().forced, (std::vector<std::uint32_t>{2000, 2001}));
    EXPECT_EQ(clock.slept(), 1200ms + 500ms);
}

TEST_F(CloseProgram, ASurvivorGivesTheAdminMessage) {
    procs().survivors = {2000};
    EXPECT_EQ(error_text(close_running_program("Spiel.exe", std::nullopt, 10s, clock)),
              "Spiel.exe ließ sich nicht beenden. Läuft es mit Adminrechten?");
    EXPECT_EQ(procs().forced, (std::vector<std::uint32_t>{2000, 2001, 2000, 2000}));
    EXPECT_EQ(clock.slept(), 300ms + 3 * 500ms);
}

TEST_F(CloseProgram, FindByNameAndHint) {
    auto scanner = new_process_scanner(procs(), clock);
    auto list = scan_processes(scanner);
    auto program = find_program(list, "SPIEL.EXE", std::nullopt);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->pids, (std::vector<std::uint32_t>{2000, 2001}));
    EXPECT_EQ(program->path, "C:\\Games\\Spiel.exe");
    EXPECT_TRUE(find_program(list, "Spiel.exe", "\\GAMES\\"));
    EXPECT_FALSE(find_program(list, "Spiel.exe", "\\Other\\"));
    EXPECT_FALSE(find_program(list, "Spiel", std::nullopt));

    // the root is the first process whose parent is no other match
    list[3].parent = 2001;
    EXPECT_EQ(find_program(list, "Spiel.exe", std::nullopt)->path, "C:\\Games\\Spiel.exe");
}

TEST_F(CloseProgram, StartedThisAppLooksUpTheAncestors) {
    auto scanner = new_process_scanner(procs(), clock);
    auto list = scan_processes(scanner);
    EXPECT_TRUE(started_this_app(list, {1000}));
    EXPECT_TRUE(started_this_app(list, {900}));
    EXPECT_FALSE(started_this_app(list, {2000}));
    // a loop in the parents ends after 20 checks
    procs().table = {{.pid = 1000, .parent = 1001, .name = "a"}, {.pid = 1001, .parent = 1000, .name = "b"}};
    EXPECT_FALSE(started_this_app(scan_processes(scanner), {5}));
}

TEST_F(CloseProgram, LaunchRules) {
    EXPECT_EQ(error_text(launch_program({.path = "C:\\Games\\Fehlt.exe"})),
              "Programmdatei nicht gefunden: C:\\Games\\Fehlt.exe");
    std::filesystem::create_directories(sim->drive() / "Games/Folder.exe");
    EXPECT_EQ(error_text(launch_program({.path = "C:\\Games\\Folder.exe"})),
              "Programmdatei nicht gefunden: C:\\Games\\Folder.exe");
    for (const char* bad : {"App Id", "App\\Id", "Äpp"})
        EXPECT_EQ(error_text(launch_program({.path = "", .app_id = bad})), "Ungültige App-Kennung.") << bad;

    ASSERT_OK(launch_program({.path = "", .app_id = "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App"}));
    ASSERT_FALSE(sim->opened().empty());
    EXPECT_EQ(sim->opened().back().file, "explorer.exe");
    EXPECT_EQ(sim->opened().back().arguments, "shell:AppsFolder\\Microsoft.WindowsCalculator_8wekyb3d8bbwe!App");
}

TEST_F(CloseProgram, ChromeRestartsWithItsSession) {
    auto chrome = sim->drive() / "Program Files/Google/Chrome/Application/chrome.exe";
    std::filesystem::create_directories(chrome.parent_path());
    test::write_file(chrome, "not a program");
    // the shell is asked with the restart argument and the program's folder; that the file cannot run here
    // is the shell's answer
    auto launched = launch_program({.path = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"});
    auto opened = sim->opened().back();
    EXPECT_EQ(opened.arguments, "--restore-last-session");
    EXPECT_EQ(opened.folder, "C:\\Program Files\\Google\\Chrome\\Application");
    if (!launched) {
        EXPECT_EQ(error_text(launched),
                  "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe konnte nicht gestartet werden.");
    }
}

// A real process under a game's exe name, closed and started again.
class RealProgram : public test::SimTest {
protected:
    void TearDown() override {
        // only this test's own game: other tests run at the same time
        for (const auto& p : platform::machine().processes().list())
            if (p.name == "Spiel.exe" && p.path == "C:\\Games\\Spiel.exe" &&
                sim->environment().native_path(*p.path).string().starts_with(sim->dir().string()))
                kill(static_cast<pid_t>(p.pid), SIGKILL);
        SimTest::TearDown();
    }
};

TEST_F(RealProgram, FoundClosedAndStartedAgain) {
    auto game = sim->drive() / "Games/Spiel.exe";
    std::filesystem::create_directories(game.parent_path());
    std::filesystem::copy_file(FAKE_GAME_PATH, game);
    ASSERT_OK(launch_program({.path = "C:\\Games\\Spiel.exe"}));

    auto scanner = new_process_scanner();
    std::optional<RunningProgram> found;
    for (int i = 0; i < 200 && !found; ++i) {
        found = find_program(scan_processes(scanner), "spiel.exe", std::nullopt);
        if (!found)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(found) << "the started game shows up in the process table";
    EXPECT_EQ(found->path, "C:\\Games\\Spiel.exe");
    EXPECT_TRUE(find_program(scan_processes(scanner), "Spiel.exe", "\\games\\"));
    EXPECT_EQ(found->program_class, ProgramClass::unknown);

    Launch recorded{.path = found->path, .app_id = found->app_id};
    EXPECT_EQ(must(close_running_program("Spiel.exe", "\\games\\", 5s)), false);
    EXPECT_FALSE(find_program(scan_processes(scanner), "Spiel.exe", std::nullopt)) << "it was ended";

    ASSERT_OK(launch_program(recorded));
    std::optional<RunningProgram> again;
    for (int i = 0; i < 200 && !again; ++i) {
        again = find_program(scan_processes(scanner), "Spiel.exe", std::nullopt);
        if (!again)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(again);
    EXPECT_NE(again->pids, found->pids);
    EXPECT_EQ(sim->opened().back().folder, "C:\\Games");
}

// A game that ended but was not yet reaped by its parent (here the test) stays in /proc as a
// zombie; it has ended all the same, so the game-end restore may come.
TEST_F(RealProgram, AnEndedProgramNotYetReapedIsNotRunning) {
    auto game = sim->drive() / "Games/Ended.exe";
    std::filesystem::create_directories(game.parent_path());
    std::filesystem::copy_file(FAKE_GAME_PATH, game);
    char* argv[] = {const_cast<char*>(game.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, game.c_str(), nullptr, nullptr, argv, environ), 0);
    auto scanner = new_process_scanner();
    auto listed = [&] {
        auto entries = scan_processes(scanner);
        return std::ranges::any_of(entries,
                                   [&](const ProcessEntry& e) { return e.pid == static_cast<std::uint32_t>(pid); });
    };
    for (int i = 0; i < 1000 && !listed(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(find_program(scan_processes(scanner), "Ended.exe", std::nullopt)) << "it runs";

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    auto state = [&] {
        auto stat = test::read_proc_file(fmt::format("/proc/{}/stat", pid));
        auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    };
    for (int i = 0; i < 1000 && state() != 'Z'; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(state(), 'Z') << "a zombie until the test reaps it";
    EXPECT_FALSE(listed());
    EXPECT_FALSE(find_program(scan_processes(scanner), "Ended.exe", std::nullopt));
    EXPECT_FALSE(find_program(scan_processes(scanner), "Ended.exe", "\\games\\"));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
}

} // namespace
} // namespace pelvaro::system
