#include "platform/linux/proc_processes.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

TEST(ProcPidStat, TellsKernelThreadsByTheirFlags) {
    // kthreadd's line, then the same with the flags of a program
    std::string line = "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 12 0 0 20 0 1 0 36 0 0 18446744073709551615 0 0 0 "
                       "0 0 0 0 2147483647 0 1 0 0 0 12 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    auto kernel = parse_pid_stat(line);
    ASSERT_TRUE(kernel.has_value());
    EXPECT_TRUE(kernel->kernel_thread);
    EXPECT_EQ(kernel->utime, 0u);
    EXPECT_EQ(kernel->stime, 12u);
    line.replace(line.find(" 2129984 "), 9, " 4194560 ");
    EXPECT_FALSE(parse_pid_stat(line)->kernel_thread);
    EXPECT_FALSE(parse_pid_stat(kLine)->kernel_thread);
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

TEST(ProcLoadavg, TheNewestPidIsTheLastField) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"0.52 0.58 0.59 1/467 73105\n", 73105},
        {"0.00 0.01 0.05 2/123 4567", 4567},
        {"0.00 0.01 0.05 2/123 ", std::nullopt},
        {"0.00 0.01 0.05 2/123 45x", std::nullopt},
        {"73105", std::nullopt},
        {"", std::nullopt},
    };
    for (auto [text, pid] : cases)
        EXPECT_EQ(parse_newest_pid(text), pid) << text;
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

// Waits for a condition on the real machine, which a busy test run may take a while to reach.
template <class Condition> bool wait_until(Condition condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Sleeping in a call, as the children here do once they wait: their rows hold still.
bool waits(pid_t pid) {
    std::ifstream file(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto stat = parse_pid_stat(text);
    return stat && stat->state == 'S';
}

// A child of the test that waits on a pipe, does nothing meanwhile and on a word from the test
// ends, runs /bin/sleep in its place or starts a grandchild that waits the same way.
class Sleeper {
public:
    Sleeper() {
        int to_child[2];
        int from_child[2];
        int to_grandchild[2]; // the test holds its writer, so the grandchild outlives the child
        if (pipe(to_child) != 0 || pipe(from_child) != 0 || pipe(to_grandchild) != 0)
            std::abort();
        pid = fork();
        if (pid == 0) {
            close(to_child[1]);
            close(from_child[0]);
            close(to_grandchild[1]);
            grandchild_in_ = to_grandchild[0];
            wait_for_word(to_child[0], from_child[1]);
        }
        close(to_child[0]);
        close(from_child[1]);
        close(to_grandchild[0]);
        to_ = to_child[1];
        from_ = from_child[0];
        to_grandchild_ = to_grandchild[1];
    }
    ~Sleeper() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(to_);
        close(from_);
        close(to_grandchild_); // a grandchild still waiting ends
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    void say(char word) { ASSERT_EQ(write(to_, &word, 1), 1); }
    // Returns once the child has used some CPU time.
    void spin() {
        say('c');
        char done = 0;
        EXPECT_EQ(read(from_, &done, 1), 1);
        EXPECT_TRUE(wait_until([&] { return waits(pid); }));
    }
    // The grandchild's pid, once it waits.
    pid_t start_grandchild() {
        say('g');
        pid_t grandchild = 0;
        EXPECT_EQ(read(from_, &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
        return grandchild;
    }

    pid_t pid = 0;

private:
    [[noreturn]] static void wait_for_word(int in, int out) {
        for (char word = 0;;) {
            if (read(in, &word, 1) != 1 || word == 'x')
                _exit(0);
            if (word == 'e') {
                execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
                _exit(1);
            }
            if (word == 'c') {
                // CPU time without touching more memory, then word back
                timespec start{};
                timespec now{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
                do
                    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
                while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 60);
                if (write(out, &word, 1) != 1)
                    _exit(1);
            }
            if (word == 'g') {
                pid_t grandchild = fork();
                if (grandchild == 0)
                    wait_for_word(grandchild_in_, out);
                if (write(out, &grandchild, sizeof grandchild) != static_cast<ssize_t>(sizeof grandchild))
                    _exit(1);
            }
        }
    }

    int to_ = -1;
    int from_ = -1;
    int to_grandchild_ = -1;
    static inline int grandchild_in_ = -1; // in the child only
};

std::optional<ProcessInfo> row_of(const std::vector<ProcessInfo>& table, pid_t pid) {
    const auto* row = find_pid(table, static_cast<std::uint32_t>(pid));
    return row == nullptr ? std::nullopt : std::optional(*row);
}

// The rows of the processes as a table listing /proc for the first time gives them.
void expect_as_read_fresh(ProcProcesses& table, std::initializer_list<pid_t> pids) {
    NativePaths env;
    auto listed = table.list();
    auto fresh = ProcProcesses(env).list();
    for (pid_t pid : pids) {
        auto got = row_of(listed, pid);
        auto cold = row_of(fresh, pid);
        ASSERT_EQ(got.has_value(), cold.has_value()) << "pid " << pid;
        if (got)
            EXPECT_TRUE(fields(*got) == fields(*cold))
                << "pid " << pid << ": memory " << got->memory << " against " << cold->memory << ", parent "
                << got->parent.value_or(0) << " against " << cold->parent.value_or(0);
    }
}

// A process that has not run since the last list keeps its row from the last stat line read, unless
// its parent ended, or its memory changed meanwhile (another process wrote into it), which shows
// within the table's memory turns; one that ran is read again.
TEST(ProcTable, AProcessThatDidNotRunIsListedAsItIsNow) {
    NativePaths env;
    ProcProcesses table(env);
    // memory the child has mapped but not touched
    constexpr std::size_t kBytes = 8 << 20;
    void* untouched = mmap(nullptr, 2 * kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(untouched, MAP_FAILED);
    Sleeper child;
    munmap(untouched, 2 * kBytes);
    ASSERT_TRUE(wait_until([&] { return waits(child.pid); }));
    expect_as_read_fresh(table, {child.pid});

    child.spin(); // the first time maps the code it runs, which changes its memory too
    auto cpu = row_of(table.list(), child.pid)->cpu_ms;
    child.spin();
    EXPECT_GT(row_of(table.list(), child.pid)->cpu_ms, cpu);
    expect_as_read_fresh(table, {child.pid});

    // the last of a round of lists, in which every process has had its turn
    auto memory_after_turns = [&](ProcProcesses& t) {
        std::uint64_t memory = 0;
        for (std::uint64_t i = 0; i < kMemoryTurns; ++i)
            memory = row_of(t.list(), child.pid)->memory;
        return memory;
    };
    ProcProcesses seen_once(env); // nothing to compare with yet
    seen_once.list();
    std::vector<char> bytes(kBytes, 'x');
    iovec local{bytes.data(), bytes.size()};
    iovec remote{untouched, kBytes};
    ASSERT_EQ(process_vm_writev(child.pid, &local, 1, &remote, 1, 0), static_cast<ssize_t>(kBytes));
    auto memory = memory_after_turns(table);
    EXPECT_GE(memory, kBytes) << "the pages written into it count";
    expect_as_read_fresh(table, {child.pid});
    EXPECT_EQ(memory_after_turns(seen_once), memory) << "listed once before";
    expect_as_read_fresh(seen_once, {child.pid});

    child.spin();
    table.list(); // it ran: read whole
    remote.iov_base = static_cast<char*>(untouched) + kBytes;
    ASSERT_EQ(process_vm_writev(child.pid, &local, 1, &remote, 1, 0), static_cast<ssize_t>(kBytes));
    EXPECT_GE(memory_after_turns(table), memory + kBytes / 2) << "written into after it ran";
    expect_as_read_fresh(table, {child.pid});

    pid_t grandchild = child.start_grandchild();
    ASSERT_TRUE(wait_until([&] { return waits(grandchild) && waits(child.pid); }));
    EXPECT_EQ(row_of(table.list(), grandchild)->parent, static_cast<std::uint32_t>(child.pid));
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0); // gone, and the grandchild handed to another parent
    auto orphan = row_of(table.list(), grandchild);
    ASSERT_TRUE(orphan.has_value());
    EXPECT_NE(orphan->parent, static_cast<std::uint32_t>(child.pid));
    expect_as_read_fresh(table, {grandchild});
    kill(grandchild, SIGKILL);
}

bool is_kernel_thread(std::uint32_t pid) {
    std::ifstream file(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto stat = parse_pid_stat(text);
    return stat && stat->kernel_thread;
}

// Kernel threads have no memory of their own; the table watches them by pidfd, not by their statm
// files. Listed again and again they are as fresh tables read them just before and after, within
// the files it may keep, and it closes those files.
TEST(ProcTable, KernelThreadsListedAgainAreAsReadFresh) {
    NativePaths env;
    std::vector<std::uint32_t> threads;
    for (const auto& row : ProcProcesses(env).list())
        if (is_kernel_thread(row.pid))
            threads.push_back(row.pid);
    if (threads.empty())
        GTEST_SKIP() << "no kernel threads to be seen here";

    const auto before = open_files();
    for (std::optional<std::size_t> kept : {std::optional<std::size_t>(), std::optional<std::size_t>(8)}) {
        SCOPED_TRACE(kept.value_or(0));
        {
            ProcProcesses table(env, "/proc", kept);
            for (int round = 0; round < 3; ++round) {
                auto cold_before = ProcProcesses(env).list();
                auto listed = table.list();
                auto cold_after = ProcProcesses(env).list();
                if (kept)
                    EXPECT_LE(open_files(), before + *kept);
                for (auto pid : threads) {
                    auto old = row_of(cold_before, static_cast<pid_t>(pid));
                    auto now = row_of(cold_after, static_cast<pid_t>(pid));
                    if (!old || !now || old->started_at != now->started_at)
                        continue; // ended meanwhile
                    auto got = row_of(listed, static_cast<pid_t>(pid));
                    ASSERT_TRUE(got.has_value()) << "pid " << pid << " in round " << round;
                    // a kernel worker names the work it last did, so its name may change as it runs
                    EXPECT_EQ(got->parent, now->parent);
                    EXPECT_EQ(got->started_at, now->started_at);
                    EXPECT_EQ(got->memory, 0u);
                    EXPECT_GE(got->cpu_ms, old->cpu_ms) << "pid " << pid;
                    EXPECT_LE(got->cpu_ms, now->cpu_ms) << "pid " << pid;
                }
            }
        }
        EXPECT_EQ(open_files(), before) << "the table closes its files";
    }
}

// A process that runs another program keeps its pid and start time; the table names the new one.
TEST(ProcTable, AProcessThatRunsAnotherProgramIsListedWithIt) {
    NativePaths env;
    ProcProcesses table(env);
    Sleeper child;
    ASSERT_TRUE(wait_until([&] { return waits(child.pid); }));
    auto before = *row_of(table.list(), child.pid);
    EXPECT_NE(before.name, "sleep");
    child.say('e');
    ASSERT_TRUE(wait_until([&] {
        std::error_code error;
        return std::filesystem::read_symlink(fmt::format("/proc/{}/exe", child.pid), error).filename() == "sleep" &&
               waits(child.pid);
    }));
    auto after = row_of(table.list(), child.pid);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->name, "sleep");
    EXPECT_EQ(after->started_at, before.started_at);
    expect_as_read_fresh(table, {child.pid});
}

// The table reads /proc's folder again only when a pid was given out since; a process started
// after one list is in the next, and one that ended is not.
TEST(ProcTable, AProcessStartedOrEndedSinceTheLastListShowsInTheNext) {
    NativePaths env;
    ProcProcesses table(env);
    table.list();
    std::this_thread::sleep_for(2 * kPidSettle); // the read after it holds, unless others start processes
    table.list();
    table.list();
    pid_t pid = 0;
    {
        Sleeper child;
        pid = child.pid;
        ASSERT_TRUE(wait_until([&] { return waits(child.pid); }));
        EXPECT_TRUE(row_of(table.list(), pid).has_value());
    }
    EXPECT_FALSE(row_of(table.list(), pid).has_value());
}

} // namespace
} // namespace pelvaro::platform::linux_impl
