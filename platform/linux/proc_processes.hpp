#pragma once

#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelvaro/platform/environment.hpp"
#include "pelvaro/platform/processes.hpp"

namespace pelvaro::platform::linux_impl {

// The fields of /proc/<pid>/stat that the process table takes.
struct PidStat {
    std::string_view comm; // the kernel's short name, which may hold blanks and parentheses
    char state = 0;
    long ppid = 0;
    bool kernel_thread = false; // has no memory of its own, and never gets any
    std::uint64_t utime = 0;    // clock ticks
    std::uint64_t stime = 0;
    std::uint64_t starttime = 0; // clock ticks after the boot
    long rss = 0;                // pages
    // Where the running program lies in memory: new with every exec, so a process that runs another
    // program under the same short name (a script that execs its binary) shows it here. 0 when the
    // line ends before them.
    std::uint64_t start_code = 0;
    std::uint64_t end_code = 0;
    std::uint64_t start_stack = 0;
};

// "pid (comm) state ppid ..."; none when the text ends before rss or a field there is no number.
std::optional<PidStat> parse_pid_stat(std::string_view text);

// The soft limit on open files the table asks for, given the current soft and hard limits: up to
// kOpenFileLimit, never above the hard limit, never below the soft one.
inline constexpr std::uint64_t kOpenFileLimit = 8192;
std::uint64_t wanted_open_file_limit(std::uint64_t soft, std::uint64_t hard);

// The last field of /proc/loadavg: the pid the kernel gave out last. None when the text has none.
std::optional<std::uint64_t> parse_newest_pid(std::string_view loadavg);

// A process watched by pidfd whose CPU clock stands has its memory compared on every this many
// lists only: nothing but another process (one that writes into it, the kernel reclaiming pages)
// changes it while it does not run.
inline constexpr std::uint64_t kMemoryTurns = 4;

// How long the newest pid must have stood before a read of /proc's folder holds until the next pid
// is given out: a new process is listed there only once its start is through, a moment after its
// pid was taken.
inline constexpr std::chrono::milliseconds kPidSettle{250};

// The process table from /proc. Paths below the machine's drive are given in Windows form.
// Safe to list from several threads.
class ProcProcesses final : public Processes {
public:
    // `proc_folder` stands in for /proc in tests. `kept_files` caps the files kept open between two
    // lists (three per process); none: half the soft limit on open files, which is first raised towards
    // the hard one.
    explicit ProcProcesses(Environment& environment, std::string proc_folder = "/proc",
                           std::optional<std::size_t> kept_files = std::nullopt);
    ~ProcProcesses() override;
    ProcProcesses(const ProcProcesses&) = delete;
    ProcProcesses& operator=(const ProcProcesses&) = delete;

    std::vector<ProcessInfo> list() override;
    std::uint32_t current_pid() override;
    std::uint32_t processor_count() override;
    void force_end(std::uint32_t pid) override;
    std::optional<std::string> app_user_model_id(std::uint32_t pid) override;

private:
    // What stays while a process runs one program: pid, start time (ticks after the boot), the
    // kernel's short name and the program's place in memory tell it apart from a later process of
    // the same pid or another program.
    struct Known {
        std::uint64_t started_ticks = 0;
        std::string comm;
        std::uint64_t start_code = 0;
        std::uint64_t end_code = 0;
        std::uint64_t start_stack = 0;
        std::string name;
        std::optional<std::string> path;
        bool read_exe_again = false; // the exe could not be read for a reason that may pass
        std::uint32_t session = 0;
        int stat_fd = -1; // kept open: a read without a path lookup; fails once the process is gone
        std::uint64_t listed = 0;
        std::uint64_t first_read = 0; // the stat read that first saw this process and program

        // A stat line is dear to make; the figures of the last one hold while the process has not run
        // (its CPU clock stands), its memory has not changed (statm, which is cheap, reads the same)
        // and its parent still lives.
        int statm_fd = -1; // kept open like stat_fd
        std::optional<clockid_t> clock;
        std::uint64_t clock_ns = 0; // the clock and statm as read just before the stat line
        std::string statm;
        std::uint64_t stat_read = 0; // the stat read whose figures these are; 0: none to go by
        long ppid = 0;
        std::uint64_t cpu_ticks = 0;
        long rss = 0;

        // That the clock read was this process's, not a later one's under the same pid, shows a pidfd
        // opened before it: one poll after the list answers for all of them. Without one, statm read
        // through the kept file shows it. `watched_stat`: the stat line was read after the pidfd was
        // opened, so it was this pidfd's process. A kernel thread has no memory to change, so its statm
        // is never read.
        bool kernel_thread = false;
        int pid_fd = -1; // kept like stat_fd
        bool watched_stat = false;
    };

    void read_exe(int proc_fd, unsigned long pid, Known& known);
    void close_kept(int& fd);
    void forget_file(Known& known);
    ProcessInfo row(std::uint32_t pid, const Known& known) const;
    std::optional<std::uint64_t> newest_pid();

    Environment& environment_;
    std::string proc_folder_;
    std::optional<std::size_t> kept_files_limit_;
    bool cpu_clocks_ = false; // the clocks are this system's processes', of no use for another folder
    std::mutex mutex_;        // the engine's, the monitor's and a closing call's scanners share one table
    std::unordered_map<std::uint32_t, Known> known_; // the processes of the last list
    // The folder's pids as last read, and the newest pid given out before that: while no pid has been
    // given out since, no process has started and the folder need not be read again. A process shows
    // in the folder a moment after its pid is given out, so that holds only for a read made once the
    // newest pid had stood for a while.
    std::vector<std::uint32_t> pids_;
    std::optional<std::uint64_t> pids_newest_;
    std::chrono::steady_clock::time_point pids_read_at_;
    std::optional<std::uint64_t> seen_newest_;
    std::chrono::steady_clock::time_point seen_newest_at_;
    bool newest_pid_tells_ = false; // loadavg's pid is of the listed processes' namespace
    std::size_t kept_files_ = 0;
    std::uint64_t lists_ = 0;
    std::uint64_t stat_reads_ = 0; // numbers the stat lines read, in the order read
    std::uint64_t boot_time_ = 0;
    long ticks_per_second_ = 100;
    long page_size_ = 4096;
};

} // namespace pelvaro::platform::linux_impl
