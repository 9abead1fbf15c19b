#include "platform/linux/proc_processes.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "tests/support/temp_dir.hpp"

namespace pelvaro::platform::linux_impl {
namespace {

// pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
// cutime cstime priority nice threads itreal starttime vsize rss ...
constexpr const char* kLine = "4242 (Web Content) S 17 4242 17 0 -1 4194560 1200 0 3 0 250 75 0 0 20 0 31 0 "
                              "987654 3221225472 51234 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 5 0 0\n";

TEST(ProcPidStat, TakesTheFieldsOfTheKernelsLine) {
    auto stat = parse_pid_stat(kLine);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->comm, "Web Content");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->ppid, 17);
    EXPECT_EQ(stat->utime, 250u);
    EXPECT_EQ(stat->stime, 75u);
    EXPECT_EQ(stat->starttime, 987654u);
    EXPECT_EQ(stat->rss, 51234);
    EXPECT_EQ(std::tie(stat->start_code, stat->end_code, stat->start_stack), std::tuple(1u, 1u, 0u));
}

TEST(ProcPidStat, NameBetweenTheFirstOpeningAndTheLastClosingParenthesis) {
    std::string line = kLine;
    line.replace(line.find("Web Content"), 11, ") Z (x) ");
    auto stat = parse_pid_stat(line);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->comm, ") Z (x) ");
    EXPECT_EQ(stat->state, 'S');
}

TEST(ProcPidStat, RefusesLinesWithoutTheFieldsTheTableTakes) {
    std::string line = kLine;
    const std::string cases[] = {
        "",
        "4242 Web Content S 17",
        "4242 )Web Content( S 17 4242",                          // the parentheses the wrong way round
        "4242 (Web Content)",                                    // ends after the name
        "4242 (Web Content) ",                                   // and after the blank
        line.substr(0, line.find(" 3221225472")),                // ends before rss
        std::string(line).replace(line.find(" 250 "), 5, " x "), // utime no number
        std::string(line).replace(line.find(" 250 "), 5, " -250 "),
    };
    for (const auto& text : cases)
        EXPECT_FALSE(parse_pid_stat(text).has_value()) << text;
}

TEST(ProcPidStat, ReadsThisProcess) {
    std::ifstream file("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto stat = parse_pid_stat(text);
    ASSERT_TRUE(stat.has_value()) << text;
    EXPECT_EQ(stat->state, 'R');
    EXPECT_EQ(stat->ppid, getppid());
    EXPECT_GT(stat->starttime, 0u);
    EXPECT_GT(stat->rss, 0);
    EXPECT_LT(stat->start_code, stat->end_code);
    EXPECT_GT(stat->start_stack, 0u);
}

// A folder laid out as /proc: "stat" with the boot time, and per process its stat line and exe link.
class FakeProc {
public:
    struct Process {
        std::uint32_t pid = 0;
        std::string comm;
        std::string exe; // empty: no exe link (a kernel thread)
        std::uint64_t started_ticks = 1000;
        std::uint64_t utime = 0;
        std::uint64_t stime = 0;
        long rss = 10; // pages
        long ppid = 1;
        char state = 'S';
        std::uint64_t start_code = 4096; // where the program lies; an exec moves it
    };

    FakeProc() { test::write_file(dir / "stat", "cpu  1 2 3 4\nbtime 1700000000\nprocesses 9\n"); }

    void put(const Process& p) {
        auto folder = dir / std::to_string(p.pid);
        std::filesystem::create_directories(folder);
        // written over in place, as the kernel's text changes under an open file
        test::write_file(folder / "stat",
                         fmt::format("{} ({}) {} {} 1 1 0 -1 0 0 0 0 0 {} {} 0 0 20 0 1 0 {} 1000 {} 0 {} {} {}\n",
                                     p.pid, p.comm, p.state, p.ppid, p.utime, p.stime, p.started_ticks, p.rss,
                                     p.start_code, p.start_code + 8192, p.start_code + 65536));
        std::filesystem::remove(folder / "exe");
        if (!p.exe.empty())
            std::filesystem::create_symlink(p.exe, folder / "exe");
    }
    void end(std::uint32_t pid) { std::filesystem::remove_all(dir / std::to_string(pid)); }

    test::TempDir dir;
};

class NativePaths final : public Environment {
public:
    std::optional<std::string> variable(std::string_view) override { return std::nullopt; }
    std::optional<std::string> known_folder(KnownFolder) override { return std::nullopt; }
    std::string system_folder() override { return "C:\\Windows\\System32"; }
    std::filesystem::path native_path(std::string_view path) override { return std::string(path); }
    std::string windows_path(const std::filesystem::path& native) override { return "W:" + native.string(); }
};

auto fields(const ProcessInfo& p) {
    return std::tie(p.pid, p.parent, p.name, p.path, p.memory, p.started_at, p.cpu_ms, p.session);
}

void expect_same_table(const std::vector<ProcessInfo>& got, const std::vector<ProcessInfo>& cold) {
    ASSERT_EQ(got.size(), cold.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(fields(got[i]) == fields(cold[i])) << "pid " << cold[i].pid;
}

std::size_t open_files() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

const ProcessInfo* find_pid(const std::vector<ProcessInfo>& table, std::uint32_t pid) {
    auto it = std::ranges::find(table, pid, &ProcessInfo::pid);
    return it == table.end() ? nullptr : &*it;
}

TEST(ProcTable, RaisesTheSoftLimitOnOpenFilesTowardsTheHardOne) {
    constexpr auto kInfinity = static_cast<std::uint64_t>(RLIM_INFINITY);
    const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> cases[] = {
        {1024, 524288, kOpenFileLimit}, // a desktop's default
        {1024, 4096, 4096},             // never above the hard limit
        {1024, 1024, 1024},
        {1024, kInfinity, kOpenFileLimit},
        {20000, 20000, 20000}, // never lowered
        {kInfinity, kInfinity, kInfinity},
    };
    for (auto [soft, hard, wanted] : cases)
        EXPECT_EQ(wanted_open_file_limit(soft, hard), wanted) << soft << " of " << hard;

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    NativePaths env;
    { ProcProcesses table(env); }
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, wanted_open_file_limit(low.rlim_cur, before.rlim_max));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

// However many stat files stay open between two lists, a later list gives what a first one would.
TEST(ProcTable, ListedAgainItGivesWhatAFreshTableReads) {
    NativePaths env;
    for (std::size_t kept : {0, 1, 100}) {
        SCOPED_TRACE(kept);
        FakeProc proc;
        proc.put({.pid = 7, .comm = "tool", .exe = "/opt/tool/tool.exe", .utime = 10, .stime = 5});
        proc.put({.pid = 8, .comm = "kworker/0:1"});
        proc.put({.pid = 9, .comm = "game", .exe = "/games/game.exe", .rss = 100, .ppid = 7});
        ProcProcesses table(env, proc.dir.path().string(), kept);
        auto first = table.list();
        expect_same_table(first, ProcProcesses(env, proc.dir.path().string(), 0).list());

        // the figures that change: CPU times, memory, parent
        proc.put({.pid = 7, .comm = "tool", .exe = "/opt/tool/tool.exe", .utime = 60, .stime = 15});
        proc.put({.pid = 9, .comm = "game", .exe = "/games/game.exe", .rss = 300, .ppid = 1});
        auto second = table.list();
        expect_same_table(second, ProcProcesses(env, proc.dir.path().string(), 0).list());
        ASSERT_EQ(second.size(), 3u);
        EXPECT_EQ(find_pid(second, 7)->cpu_ms, (60u + 15u) * 1000 / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)));
        EXPECT_EQ(find_pid(second, 9)->memory, 300u * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)));
        EXPECT_EQ(find_pid(second, 9)->parent, 1u);
        EXPECT_EQ(find_pid(second, 7)->path, "W:/opt/tool/tool.exe");
        EXPECT_EQ(find_pid(second, 8)->name, "kworker/0:1") << "no exe: the kernel's name";
        EXPECT_EQ(find_pid(second, 8)->path, std::nullopt);
    }
}

// A pid taken over by a new process (another start time) or another program (another kernel name)
// is read anew; the facts of the old one are never handed on.
TEST(ProcTable, APidTakenOverIsReadAnew) {
    struct Case {
        const char* what;
        FakeProc::Process after;
        const char* name;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"new process, same name",
         {.pid = 7, .comm = "tool", .exe = "/other/tool.exe", .started_ticks = 2000},
         "tool.exe",
         "W:/other/tool.exe"},
        {"new process without exe", {.pid = 7, .comm = "tool", .started_ticks = 2000}, "tool", std::nullopt},
        {"another program in the process",
         {.pid = 7, .comm = "game", .exe = "/games/game.exe"},
         "game.exe",
         "W:/games/game.exe"},
        // a script of that name that execs its binary: the same kernel name, another program
        {"another program under the same kernel name",
         {.pid = 7, .comm = "tool", .exe = "/usr/lib/tool/tool.bin", .start_code = 1 << 20},
         "tool.bin",
         "W:/usr/lib/tool/tool.bin"},
        // no longer open to the table (it made itself undumpable): nothing to say it runs another
        {"same program, its place in memory hidden",
         {.pid = 7, .comm = "tool", .exe = "/other/tool.exe", .start_code = 1},
         "tool.exe",
         "W:/opt/tool/tool.exe"},
        {"same process, same program",
         {.pid = 7, .comm = "tool", .exe = "/other/tool.exe"},
         "tool.exe",
         "W:/opt/tool/tool.exe"},
    };
    NativePaths env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProc proc;
        proc.put({.pid = 7, .comm = "tool", .exe = "/opt/tool/tool.exe"});
        ProcProcesses table(env, proc.dir.path().string());
        ASSERT_EQ(table.list().at(0).path, "W:/opt/tool/tool.exe");
        proc.put(c.after);
        auto listed = table.list();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, c.name);
        EXPECT_EQ(listed[0].path, c.path);
        EXPECT_EQ(listed[0].started_at,
                  1700000000u + c.after.started_ticks / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)));
    }
}

TEST(ProcTable, EndedProcessesDropOutWithTheirFiles) {
    NativePaths env;
    FakeProc proc;
    auto before = open_files();
    {
        ProcProcesses table(env, proc.dir.path().string());
        for (std::uint32_t pid = 10; pid < 20; ++pid)
            proc.put({.pid = pid, .comm = "tool", .exe = "/opt/tool.exe"});
        EXPECT_EQ(table.list().size(), 10u);
        EXPECT_GT(open_files(), before) << "the stat files stay open";

        for (std::uint32_t pid = 10; pid < 15; ++pid)
            proc.end(pid);
        proc.put({.pid = 16, .comm = "tool", .exe = "/opt/tool.exe", .state = 'Z'});
        auto listed = table.list();
        EXPECT_EQ(listed.size(), 4u) << "ended ones and the zombie are left out";
        EXPECT_EQ(find_pid(listed, 12), nullptr);
        EXPECT_EQ(find_pid(listed, 16), nullptr);

        proc.put({.pid = 12, .comm = "game", .exe = "/games/game.exe", .started_ticks = 5000});
        ASSERT_NE(find_pid(table.list(), 12), nullptr);
        EXPECT_EQ(find_pid(table.list(), 12)->name, "game.exe") << "a new process under an ended one's pid";

        for (std::uint32_t pid = 10; pid < 20; ++pid)
            proc.end(pid);
        EXPECT_TRUE(table.list().empty());
        EXPECT_EQ(open_files(), before) << "no file of an ended process stays open";
        proc.put({.pid = 30, .comm = "tool", .exe = "/opt/tool.exe"});
        table.list();
    }
    EXPECT_EQ(open_files(), before) << "the table closes its files";
}

// The exe link is read once per process and program. When it could not be read because access was
// refused or there is none (kernel threads), that stays; any other failure is asked again.
TEST(ProcTable, AnExeThatCouldNotBeReadIsAskedAgainOnlyWhenThatMayPass) {
    NativePaths env;
    FakeProc proc;
    proc.put({.pid = 7, .comm = "tool"}); // no link: ENOENT
    proc.put({.pid = 8, .comm = "other"});
    std::filesystem::create_directory(proc.dir / "8" / "exe"); // not a link: EINVAL
    ProcProcesses table(env, proc.dir.path().string());
    auto first = table.list();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(find_pid(first, 7)->path, std::nullopt);
    EXPECT_EQ(find_pid(first, 8)->path, std::nullopt);
    EXPECT_EQ(find_pid(first, 8)->name, "other");

    std::filesystem::create_symlink("/opt/tool.exe", proc.dir / "7" / "exe");
    std::filesystem::remove(proc.dir / "8" / "exe");
    std::filesystem::create_symlink("/opt/other.exe", proc.dir / "8" / "exe");
    auto second = table.list();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(find_pid(second, 7)->path, std::nullopt) << "none stays none while the process runs";
    EXPECT_EQ(find_pid(second, 8)->path, "W:/opt/other.exe");
    EXPECT_EQ(find_pid(second, 8)->name, "other.exe");
}

// The engine's, the monitor's and a closing call's scanners list the one table from their threads,
// while processes come and go.
TEST(ProcTable, ListsFromSeveralThreadsAtOnce) {
    NativePaths env;
    FakeProc proc;
    for (std::uint32_t pid = 10; pid < 40; ++pid)
        proc.put({.pid = pid, .comm = "tool", .exe = "/opt/tool.exe"});
    ProcProcesses table(env, proc.dir.path().string());
    auto lister = [&](std::uint32_t first_pid) {
        for (std::uint32_t i = 0; i < 300; ++i) {
            EXPECT_LE(table.list().size(), 30u);
            auto pid = first_pid + i % 15;
            proc.end(pid);
            table.list();
            proc.put({.pid = pid, .comm = "tool", .exe = "/opt/tool.exe", .started_ticks = 1000 + i});
        }
    };
    std::thread other(lister, 10);
    lister(25);
    other.join();
    EXPECT_EQ(table.list().size(), 30u);
}

} // namespace
} // namespace pelvaro::platform::linux_impl
