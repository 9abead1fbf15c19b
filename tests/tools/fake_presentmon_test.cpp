// The machine's PresentMon stand-in, put in place by vokt-sim and started elevated as Pelvaro starts
// it, and the RTSS entries of fake games that end.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "core/bench/frame_table.hpp"
#include "core/system/helper/admin_helper.hpp"
#include "core/system/measures/signer.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

// posix_spawn takes the environment as an argument, and POSIX leaves it to the program to declare
// this variable. Handing it on gives the child the variables of the test process.
extern char** environ;

namespace pelvaro {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPresentMon = "C:\\Program Files\\NVIDIA Corporation\\FrameViewSDK\\bin\\PresentMon_x64.exe";

// Waits for a condition that another process brings about; a generous bound only against hanging.
bool eventually(const std::function<bool()>& condition) {
    // 3000 rounds of 10 ms make about 30 seconds of sleep, plus the time the condition itself
    // takes. The check comes before the sleep, so a condition that already holds costs no wait.
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A program running in the background until it ends or the test ends it.
class Background {
public:
    // argv points into the strings of args, which therefore have to live until posix_spawn
    // returns. The first one must be the path of the program, since posix_spawn does not search
    // PATH.
    explicit Background(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output is dropped; error output still reaches the test's own log.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The pid is unspecified after a failed spawn, so it goes back to 0, the mark for having
        // nothing to end.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Kills and reaps a program that still runs, so a test left early by a failed ASSERT leaves
    // neither a process nor a zombie behind.
    ~Background() {
        if (pid_ != 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    // The exit code once it ended by itself; -1 after a signal.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        // A reaped pid may be given to another process; 0 keeps the destructor from killing that
        // one. It also means one wait per started program, as waitpid with 0 takes any child of
        // the process group.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool started() const { return pid_ != 0; }

private:
    pid_t pid_ = 0;
};

class FakePresentMon : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // a game name of this test alone: other tests look for games by name at the same time
        game = fmt::format("PmSpiel{}.exe", getpid());
        output = dir / "messung" / "aufnahme.csv";
        std::filesystem::create_directories(output.parent_path());
    }
    void TearDown() override {
        // Runs after a failed assertion too, so a started game does not outlive its test. The exit
        // code is ignored because some tests have ended the game themselves.
        sim_tool({"game", "stop", game});
        SimTest::TearDown();
    }

    // The folder is the one SimTest opened, so the tool's process works on the same machine as the
    // test. The program comes first, as Background needs it.
    std::vector<std::string> tool_args(std::vector<std::string> args) {
        args.insert(args.begin(), {VOKT_SIM_PATH, "--dir", (dir / "sim").string()});
        return args;
    }
    test::ProgramRun sim_tool(std::vector<std::string> args) {
        auto all = tool_args(std::move(args));
        return test::run_program(all[0], {all.begin() + 1, all.end()});
    }
    // Each call replaces the switches of the one before, which lets a test go through several
    // behaviours. A failed ASSERT leaves only this helper; the test itself goes on.
    void install(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"presentmon", "install"});
        auto run = sim_tool(options);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_EQ(run.out, std::string(kPresentMon) + "\n");
    }
    // The tool prints the process id of the game. A failure is recorded and gives 0, which the
    // callers check before they use the id.
    std::uint32_t start_game() {
        auto run = sim_tool({"game", "start", game});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.exit_code == 0 ? static_cast<std::uint32_t>(std::stoul(run.out)) : 0;
    }
    // The text is split into arguments later, so the quotes keep an output path with spaces in one
    // piece.
    std::string parameters(unsigned delay, unsigned timed) {
        return fmt::format("--process_name {} --output_file \"{}\" --delay {} --timed {} --terminate_after_timed "
                           "--no_console_stats --session_name Pelvaro --stop_existing_session",
                           game, output.string(), delay, timed);
    }
    // Starts the stand-in elevated, as Pelvaro does; its process id.
    pid_t start_presentmon(unsigned delay, unsigned timed) {
        auto pid = platform::machine().elevation().spawn_elevated(
            kPresentMon, platform::split_command_line(parameters(delay, timed)));
        EXPECT_TRUE(pid.has_value());
        return pid.value_or(0);
    }
    // Works on a pid from spawn_elevated because that process is a child of the test. Like
    // Background::wait it gives -1 after a signal, which tells a clean end from a killed one.
    int wait_for(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    base::Result<bench::FrameTable> table() { return bench::parse_frametime_csv(test::read_file(output)); }
    std::string table_error() {
        auto read = table();
        return read ? "" : base::format_core_error(read.error());
    }

    std::string game;
    std::filesystem::path output;
};

TEST_F(FakePresentMon, InstalledWhereProgramFilesSaysAndSignedAsNvidiaOrAsAsked) {
    install();
    auto native = platform::machine().environment().native_path(kPresentMon);
    EXPECT_TRUE(std::filesystem::is_regular_file(native));
    EXPECT_EQ(system::authenticode_signer(kPresentMon).value_or(""), "NVIDIA Corporation");

    // Installing over the existing program changes its signer without a removal in between.
    install({"--signer", "Contoso Ltd."});
    EXPECT_EQ(system::authenticode_signer(kPresentMon).value_or(""), "Contoso Ltd.");

    EXPECT_EQ(sim_tool({"presentmon", "remove"}).exit_code, 0);
    EXPECT_FALSE(std::filesystem::exists(native));
}

TEST_F(FakePresentMon, CapturesTheFramesOfTheGamesRtssEntry) {
    install();
    auto pid = start_game();
    ASSERT_NE(pid, 0u);
    Background rtss(tool_args({"rtss", std::to_string(pid), "200"}));
    ASSERT_TRUE(eventually([&] { return system::attach_rtss(pid).has_value(); }));

    EXPECT_EQ(wait_for(start_presentmon(0, 2)), 0);
    auto frames = table();
    ASSERT_TRUE(frames.has_value()) << base::format_core_error(frames.error());
    EXPECT_EQ(frames->application, game);
    ASSERT_FALSE(frames->frames.empty());
    // Two seconds at 200 frames per second give about 400 rows, but the exact number depends on
    // scheduling, so only loose bounds are checked. The frame time is exact: 1000 / 200 = 5 ms.
    EXPECT_LE(frames->frames.size(), 1024u);
    EXPECT_TRUE(std::all_of(frames->frames.begin(), frames->frames.end(), [](double ms) { return ms == 5.0; }));
}

// Written at once, the table holds exactly the timed seconds of frames.
TEST_F(FakePresentMon, AtOnceFromTheRtssEntryOrAtASteadyHundredFramesPerSecond) {
    install({"--instant"});
    auto pid = start_game();
    ASSERT_NE(pid, 0u);

    // The delay of 600 seconds shows that an instant run skips it; waiting it out would take ten
    // minutes.
    EXPECT_EQ(wait_for(start_presentmon(600, 3)), 0);
    auto steady = table();
    ASSERT_TRUE(steady.has_value()) << base::format_core_error(steady.error());
    // 3 seconds of 10 ms frames are 3000 / 10 = 300 rows.
    EXPECT_EQ(steady->frames, std::vector<double>(300, 10.0));

    Background rtss(tool_args({"rtss", std::to_string(pid), "250"}));
    // An entry alone is not enough here: without a frame in its ring the instant run would fall
    // back to 10 ms. A position past 0 shows that one was written.
    ASSERT_TRUE(eventually([&] {
        auto reader = system::attach_rtss(pid);
        return reader && reader->last_position > 0;
    }));
    EXPECT_EQ(wait_for(start_presentmon(0, 2)), 0);
    auto measured = table();
    ASSERT_TRUE(measured.has_value()) << base::format_core_error(measured.error());
    // 250 frames per second are 4 ms each, so 2 seconds hold 2000 / 4 = 500 rows.
    EXPECT_EQ(measured->frames, std::vector<double>(500, 4.0));
}

TEST_F(FakePresentMon, TheSwitchesForWhatGoesWrong) {
    ASSERT_NE(start_game(), 0u);

    install({"--instant", "--no-file"});
    EXPECT_EQ(wait_for(start_presentmon(0, 10)), 0);
    EXPECT_FALSE(std::filesystem::exists(output));

    install({"--instant", "--no-rows"});
    EXPECT_EQ(wait_for(start_presentmon(0, 10)), 0);
    EXPECT_EQ(table_error(), "Die Datei enthält keine gültigen Frames.");
    // Without the removal the next check could pass on the table left by this run.
    std::filesystem::remove(output);

    // a game that does not run gives a table without rows
    install({"--instant"});
    sim_tool({"game", "stop", game});
    EXPECT_EQ(wait_for(start_presentmon(0, 10)), 0);
    EXPECT_EQ(table_error(), "Die Datei enthält keine gültigen Frames.");
    std::filesystem::remove(output);

    // still running well after its time, with its table already written
    ASSERT_NE(start_game(), 0u);
    install({"--instant", "--linger", "600"});
    auto lingering = start_presentmon(0, 10);
    // An instant run renames the finished table into place, so once the name exists the table can
    // be read whole.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(output); }));
    EXPECT_TRUE(table().has_value());
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and does not reap it, so the
    // later wait still gets the exit code.
    EXPECT_EQ(waitpid(lingering, &status, WNOHANG), 0) << "still runs";
    kill(lingering, SIGTERM);
    EXPECT_EQ(wait_for(lingering), 0);
}

TEST_F(FakePresentMon, ADeclinedElevationStartsNothing) {
    install({"--instant"});
    ASSERT_NE(start_game(), 0u);
    // Only the next elevation is declined, so the call that follows has to be the one under test.
    sim->decline_elevations(1);
    auto started = system::start_elevated(kPresentMon, parameters(0, 10));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(base::format_core_error(started.error()), "Die Adminabfrage wurde abgelehnt.");
    auto running = platform::machine().processes().list();
    EXPECT_TRUE(std::none_of(running.begin(), running.end(), [](const platform::ProcessInfo& p) {
        return p.path == std::optional<std::string>(kPresentMon);
    }));
    EXPECT_FALSE(std::filesystem::exists(output));
}

// Without administrator rights, or with parameters it does not know, it captures nothing.
TEST_F(FakePresentMon, RefusesWithoutAdministratorRightsOrWithUnknownParameters) {
    install({"--instant"});
    ASSERT_NE(start_game(), 0u);
    auto program = platform::machine().environment().native_path(kPresentMon).string();
    // Started directly and not through spawn_elevated, the program finds no elevation marker,
    // which SetUp removed from this process.
    auto plain = test::run_program(program, platform::split_command_line(parameters(0, 10)));
    EXPECT_EQ(plain.exit_code, 1);
    EXPECT_NE(plain.err.find("Administratorrechte"), std::string::npos) << plain.err;

    // Elevated on purpose, so the exit code 1 comes from the unknown switch and not from missing
    // rights.
    auto unknown = platform::machine().elevation().spawn_elevated(
        kPresentMon, platform::split_command_line(parameters(0, 10) + " --frobnicate"));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(wait_for(*unknown), 1);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(FakePresentMon, AGameThatEndsTakesItsRtssEntryAlong) {
    // ended by the tool: the entry is gone when the tool returns
    auto pid = start_game();
    ASSERT_NE(pid, 0u);
    Background rtss(tool_args({"rtss", std::to_string(pid), "200"}));
    ASSERT_TRUE(eventually([&] { return system::attach_rtss(pid).has_value(); }));
    // Attached before the game ends, to show that an existing reader gets none, which differs from
    // an empty list of new frames.
    auto reader = system::attach_rtss(pid);
    ASSERT_EQ(sim_tool({"game", "stop", game}).exit_code, 0);
    EXPECT_FALSE(system::rtss_running());
    EXPECT_EQ(system::poll_rtss_frames(*reader), std::nullopt);
    EXPECT_EQ(rtss.wait(), 0) << "the writer ends with the game";

    // ended any other way: the writer notices and takes the entry away
    pid = start_game();
    ASSERT_NE(pid, 0u);
    Background again(tool_args({"rtss", std::to_string(pid), "200"}));
    ASSERT_TRUE(eventually([&] { return system::attach_rtss(pid).has_value(); }));
    // A kill goes past the tool, so only the writer can remove the entry. Waiting for the writer's
    // end first makes the check after it free of a race.
    kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_EQ(again.wait(), 0);
    EXPECT_FALSE(system::rtss_running());
}

} // namespace
} // namespace pelvaro
