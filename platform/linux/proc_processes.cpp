#include "linux/proc_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace pelvaro::platform::linux_impl {
namespace {

std::uint64_t read_boot_time(const std::string& proc_folder) {
    FILE* f = std::fopen((proc_folder + "/stat").c_str(), "r");
    if (f == nullptr)
        return 0;
    char line[256];
    std::uint64_t boot = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "btime %lu", &boot) == 1)
            break;
    std::fclose(f);
    return boot;
}

// Leading white space as scanf skips it; false when nothing else follows. A plain loop: the line is
// read for every process on every list.
bool skip_blanks(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || (rest[i] >= '\t' && rest[i] <= '\r')))
        ++i;
    rest.remove_prefix(i);
    return !rest.empty();
}

// The next blank-separated number of a stat line, as scanf reads one.
template <class Int> bool next_number(std::string_view& rest, Int& out) {
    if (!skip_blanks(rest))
        return false;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
    if (ec != std::errc())
        return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}

// A field the table does not take: a sign and digits, of any size.
bool skip_numbers(std::string_view& rest, int count) {
    for (int i = 0; i < count; ++i) {
        if (!skip_blanks(rest))
            return false;
        if (rest.starts_with('-') || rest.starts_with('+'))
            rest.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 0)
            return false;
        rest.remove_prefix(digits);
    }
    return true;
}

// Half the soft limit on open files, so the rest of the program never runs short of them.
std::size_t default_kept_files() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::size_t{1} << 20;
    return static_cast<std::size_t>(limit.rlim_cur / 2);
}

// A soft limit of 1024, common on desktops, would keep only 512 stat files open, fewer than a
// busy machine has processes, and every other one would be opened anew on each list. Nothing here
// waits with select(), so more descriptors are harmless.
void raise_open_file_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    auto wanted = wanted_open_file_limit(limit.rlim_cur, limit.rlim_max);
    if (wanted == limit.rlim_cur)
        return;
    limit.rlim_cur = wanted;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

std::uint64_t wanted_open_file_limit(std::uint64_t soft, std::uint64_t hard) {
    if (soft >= kOpenFileLimit)
        return soft;
    return std::min(kOpenFileLimit, hard);
}

std::optional<std::uint64_t> parse_newest_pid(std::string_view loadavg) {
    while (!loadavg.empty() && (loadavg.back() == '\n' || loadavg.back() == ' '))
        loadavg.remove_suffix(1);
    auto blank = loadavg.rfind(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    auto field = loadavg.substr(blank + 1);
    std::uint64_t pid = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), pid);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return pid;
}

std::optional<PidStat> parse_pid_stat(std::string_view text) {
    // the name sits between the first "(" and the last ")", since it may hold either
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open || close + 2 >= text.size())
        return std::nullopt;
    PidStat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    auto rest = text.substr(close + 2);
    stat.state = rest[0];
    rest.remove_prefix(1);
    // ppid, then pgrp session tty_nr tpgid, flags, minflt cminflt majflt cmajflt, utime stime, then
    // cutime cstime priority nice num_threads itrealvalue, starttime, vsize, rss
    std::uint64_t flags = 0;
    bool complete = next_number(rest, stat.ppid) && skip_numbers(rest, 4) && next_number(rest, flags) &&
                    skip_numbers(rest, 4) && next_number(rest, stat.utime) && next_number(rest, stat.stime) &&
                    skip_numbers(rest, 6) && next_number(rest, stat.starttime) && skip_numbers(rest, 1) &&
                    next_number(rest, stat.rss);
    if (!complete)
        return std::nullopt;
    constexpr std::uint64_t kKernelThread = 0x00200000; // PF_KTHREAD
    stat.kernel_thread = (flags & kKernelThread) != 0;
    // rsslim, then startcode endcode startstack
    std::uint64_t start_code = 0, end_code = 0, start_stack = 0;
    if (skip_numbers(rest, 1) && next_number(rest, start_code) && next_number(rest, end_code) &&
        next_number(rest, start_stack)) {
        stat.start_code = start_code;
        stat.end_code = end_code;
        stat.start_stack = start_stack;
    }
    return stat;
}

ProcProcesses::ProcProcesses(Environment& environment, std::string proc_folder, std::optional<std::size_t> kept_files)
    : environment_(environment), proc_folder_(std::move(proc_folder)), kept_files_limit_(kept_files),
      cpu_clocks_(proc_folder_ == "/proc"), boot_time_(read_boot_time(proc_folder_)),
      ticks_per_second_(sysconf(_SC_CLK_TCK)), page_size_(sysconf(_SC_PAGESIZE)) {
    if (ticks_per_second_ <= 0)
        ticks_per_second_ = 100;
    if (!kept_files_limit_)
        raise_open_file_limit();
    // loadavg names the newest pid of this process's namespace; it tells about /proc's processes only
    // where /proc shows this process under its own pid
    char self[32];
    ssize_t len = cpu_clocks_ ? readlink("/proc/self", self, sizeof self - 1) : -1;
    newest_pid_tells_ = len > 0 && std::string_view(self, static_cast<std::size_t>(len)) == std::to_string(getpid());
}

ProcProcesses::~ProcProcesses() {
    for (auto& [pid, known] : known_)
        forget_file(known);
}

std::optional<std::uint64_t> ProcProcesses::newest_pid() {
    if (!newest_pid_tells_)
        return std::nullopt;
    int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[128];
    ssize_t n = read(fd, text, sizeof text);
    close(fd);
    if (n <= 0)
        return std::nullopt;
    return parse_newest_pid(std::string_view(text, static_cast<std::size_t>(n)));
}

void ProcProcesses::close_kept(int& fd) {
    if (fd < 0)
        return;
    close(fd);
    fd = -1;
    --kept_files_;
}

void ProcProcesses::forget_file(Known& known) {
    close_kept(known.stat_fd);
    close_kept(known.statm_fd);
    close_kept(known.pid_fd);
    known.watched_stat = false;
    known.stat_read = 0;
}

void ProcProcesses::read_exe(int proc_fd, unsigned long pid, Known& known) {
    char path_buf[64];
    char exe_buf[4096];
    std::snprintf(path_buf, sizeof path_buf, "%lu/exe", pid);
    ssize_t len = readlinkat(proc_fd, path_buf, exe_buf, sizeof exe_buf - 1);
    if (len > 0) {
        std::string path(exe_buf, static_cast<std::size_t>(len));
        constexpr std::string_view kDeleted = " (deleted)";
        if (path.ends_with(kDeleted))
            path.resize(path.size() - kDeleted.size());
        auto slash = path.rfind('/');
        known.name = slash == std::string::npos ? path : path.substr(slash + 1);
        known.path = environment_.windows_path(path);
        known.read_exe_again = false;
        return;
    }
    // refused (another user's process) or none at all (a kernel thread) stays so while the process
    // runs this program; anything else is asked again on the next list
    int error = len < 0 ? errno : 0;
    known.name = known.comm;
    known.path = std::nullopt;
    known.read_exe_again = error != EACCES && error != EPERM && error != ENOENT;
}

ProcessInfo ProcProcesses::row(std::uint32_t pid, const Known& known) const {
    ProcessInfo info;
    info.pid = pid;
    if (known.ppid > 0)
        info.parent = static_cast<std::uint32_t>(known.ppid);
    info.name = known.name;
    info.path = known.path;
    info.memory = static_cast<std::uint64_t>(known.rss > 0 ? known.rss : 0) * static_cast<std::uint64_t>(page_size_);
    info.started_at = boot_time_ + known.started_ticks / static_cast<std::uint64_t>(ticks_per_second_);
    info.cpu_ms = known.cpu_ticks * 1000 / static_cast<std::uint64_t>(ticks_per_second_);
    info.session = known.session;
    return info;
}

std::vector<ProcessInfo> ProcProcesses::list() {
    std::lock_guard lock(mutex_);
    std::vector<ProcessInfo> out;
    const int proc_fd = open(proc_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0)
        return out;
    // read before the folder: a process that starts while it is read gives out a newer pid
    const auto newest = newest_pid();
    const auto now = std::chrono::steady_clock::now();
    if (newest != seen_newest_) {
        seen_newest_ = newest;
        seen_newest_at_ = now;
    }
    if (!newest || newest != pids_newest_ || pids_read_at_ - seen_newest_at_ < kPidSettle) {
        pids_newest_.reset();
        pids_.clear();
        DIR* folder = opendir(proc_folder_.c_str());
        if (folder == nullptr) {
            close(proc_fd);
            return out;
        }
        while (dirent* entry = readdir(folder)) {
            char* end = nullptr;
            unsigned long pid = std::strtoul(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && pid != 0 && pid <= UINT32_MAX)
                pids_.push_back(static_cast<std::uint32_t>(pid));
        }
        closedir(folder);
        pids_newest_ = newest;
        pids_read_at_ = now;
    }
    const uid_t own_uid = getuid();
    const std::size_t kept_files_limit = kept_files_limit_ ? *kept_files_limit_ : default_kept_files();
    const std::uint64_t listed = ++lists_;
    out.reserve(known_.size() + 16);
    char path_buf[64];
    char stat_buf[1024];
    char statm_buf[256];

    auto keep = [&](int& slot, int& opened) {
        if (opened < 0)
            return;
        if (slot < 0 && kept_files_ < kept_files_limit) {
            slot = opened;
            ++kept_files_;
        } else {
            close(opened);
        }
        opened = -1;
    };
    // The stat line of a process through its open file, else by path; 0 or less when it is gone.
    auto read_stat = [&](unsigned long pid, Known* known, int& opened) -> ssize_t {
        ssize_t n = -1;
        if (known != nullptr && known->stat_fd >= 0) {
            n = pread(known->stat_fd, stat_buf, sizeof stat_buf - 1, 0);
            if (n <= 0)
                forget_file(*known); // its process has ended; the pid may be a new one's by now
        }
        if (n <= 0) {
            // paths relative to /proc: no folder of its own to open per process
            std::snprintf(path_buf, sizeof path_buf, "%lu/stat", pid);
            opened = openat(proc_fd, path_buf, O_RDONLY | O_CLOEXEC);
            if (opened < 0)
                return -1;
            n = read(opened, stat_buf, sizeof stat_buf - 1);
        }
        return n;
    };
    auto take_stat = [&](Known& known, const PidStat& stat) {
        known.ppid = stat.ppid;
        known.cpu_ticks = stat.utime + stat.stime;
        known.rss = stat.rss;
        known.stat_read = ++stat_reads_;
    };

    // rows whose stat line was not read again, by index into `out`; `watch`: into `watched`
    struct Carried {
        std::size_t index;
        Known* known;
        int watch = -1;
    };
    std::vector<Carried> carried;
    std::vector<pollfd> watched;
    for (const std::uint32_t listed_pid : pids_) {
        const unsigned long pid = listed_pid;
        auto found = known_.find(listed_pid);
        Known* known = found == known_.end() ? nullptr : &found->second;

        // the pidfd is opened before the clock is read, so that clock is the pidfd's process's while
        // the pidfd shows it alive afterwards
        int pid_opened = -1;
        if (cpu_clocks_ && (known == nullptr || known->pid_fd < 0) && kept_files_ < kept_files_limit)
            pid_opened = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        const bool fresh_pidfd = pid_opened >= 0;
        if (known != nullptr && pid_opened >= 0) {
            known->pid_fd = pid_opened;
            ++kept_files_;
            known->watched_stat = false;
            pid_opened = -1;
        }
        const bool by_pidfd = known != nullptr && known->pid_fd >= 0;
        if (by_pidfd && known->kernel_thread)
            close_kept(known->statm_fd); // all zeros, and the pidfd says that it still runs

        // the CPU clock and statm first: whatever happens after them shows in the stat line read next,
        // or in them on the next list
        std::optional<clockid_t> clock;
        if (known != nullptr && known->clock) {
            clock = known->clock;
        } else if (cpu_clocks_) {
            clockid_t id{};
            if (clock_getcpuclockid(static_cast<pid_t>(pid), &id) == 0)
                clock = id;
        }
        std::uint64_t clock_ns = 0;
        timespec ts{};
        if (clock && clock_gettime(*clock, &ts) == 0)
            clock_ns = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
        else
            clock.reset();
        // statm only when the clock stood since the last list: it tells whether that list's stat line
        // still holds, and what to compare with on the next. A process seen for the first time or one
        // that ran is read whole anyway; its statm comes with the stat line of a list where it stood.
        // Watched by pidfd, it is needed for the memory alone, which changes seldom while the process
        // does not run: compared on the process's turn.
        const bool reads_memory =
            known != nullptr && (!by_pidfd || (!known->kernel_thread && (pid + listed) % kMemoryTurns == 0));
        ssize_t statm_n = -1;
        int statm_opened = -1;
        if (clock && reads_memory && clock_ns == known->clock_ns) {
            if (known->statm_fd >= 0) {
                statm_n = pread(known->statm_fd, statm_buf, sizeof statm_buf, 0);
                if (statm_n <= 0)
                    forget_file(*known); // ended; its clock may already be a new process's
            }
            if (statm_n <= 0) {
                std::snprintf(path_buf, sizeof path_buf, "%lu/statm", pid);
                statm_opened = openat(proc_fd, path_buf, O_RDONLY | O_CLOEXEC);
                statm_n = statm_opened < 0 ? -1 : read(statm_opened, statm_buf, sizeof statm_buf);
                if (statm_n <= 0) {
                    // not to be read (refused, or ended): its stat line is read on every list
                    if (statm_opened >= 0)
                        close(statm_opened);
                    statm_opened = -1;
                    clock.reset();
                }
            }
        }
        const std::string_view statm(statm_buf, statm_n > 0 ? static_cast<std::size_t>(statm_n) : 0);

        // The statm file read through the kept file shows the process lived after its clock was read,
        // so that clock was this process's: both unchanged, nothing in its stat line has changed but
        // its parent, which is checked below. A pidfd shows the same for all in one poll below.
        const bool stood =
            known != nullptr && known->stat_read != 0 && clock && clock_ns == known->clock_ns && !known->read_exe_again;
        const bool same_memory = stood && known->statm_fd >= 0 && statm_opened < 0 && statm == known->statm;
        const bool carry = stood && (by_pidfd ? known->watched_stat && (!reads_memory || same_memory) : same_memory);
        if (carry) {
            known->listed = listed;
            Carried item{out.size(), known};
            if (by_pidfd) {
                item.watch = static_cast<int>(watched.size());
                watched.push_back(pollfd{known->pid_fd, POLLIN, 0});
            }
            carried.push_back(item);
            out.push_back(row(static_cast<std::uint32_t>(pid), *known));
            continue;
        }

        int opened = -1;
        ssize_t n = read_stat(pid, known, opened);
        auto stat = n > 0 ? parse_pid_stat(std::string_view(stat_buf, static_cast<std::size_t>(n))) : std::nullopt;
        if (!stat || stat->state == 'Z' || stat->state == 'X') {
            for (int fd : {opened, statm_opened, pid_opened})
                if (fd >= 0)
                    close(fd);
            continue; // not listed: dropped below
        }

        // A process the table may not look into (any more) shows no program place: 1, or 0 without
        // memory. That hides an exec but is none.
        auto program_moved = [&] {
            return stat->start_code > 1 &&
                   (known->start_code != stat->start_code || known->end_code != stat->end_code ||
                    known->start_stack != stat->start_stack);
        };
        if (known == nullptr || known->started_ticks != stat->starttime || known->comm != stat->comm ||
            program_moved()) {
            // a new process, a pid taken over by a new process, or another program in this one
            known = &known_[static_cast<std::uint32_t>(pid)];
            if (!fresh_pidfd && known->started_ticks != stat->starttime)
                close_kept(known->pid_fd); // the process that had this pid before
            known->started_ticks = stat->starttime;
            known->comm = std::string(stat->comm);
            known->start_code = stat->start_code;
            known->end_code = stat->end_code;
            known->start_stack = stat->start_stack;
            known->first_read = ++stat_reads_;
            read_exe(proc_fd, pid, *known);
            struct stat st {};
            std::snprintf(path_buf, sizeof path_buf, "%lu", pid);
            known->session = (fstatat(proc_fd, path_buf, &st, 0) == 0 && st.st_uid == own_uid) ? 1 : 0;
        } else if (known->read_exe_again) {
            read_exe(proc_fd, pid, *known);
        }
        keep(known->stat_fd, opened);
        keep(known->statm_fd, statm_opened);
        keep(known->pid_fd, pid_opened);
        take_stat(*known, *stat);
        known->kernel_thread = stat->kernel_thread;
        // the pidfd was opened before this clock and the stat line: they were its process's
        known->watched_stat = known->pid_fd >= 0;
        known->clock = clock;
        known->clock_ns = clock_ns;
        known->statm.assign(statm);
        if (!clock || known->stat_fd < 0 || (!known->watched_stat && (known->statm_fd < 0 || statm.empty())))
            known->stat_read = 0; // nothing to tell a later change by: read again next time
        known->listed = listed;
        out.push_back(row(static_cast<std::uint32_t>(pid), *known));
    }
    close(proc_fd);

    // A process whose pidfd does not show it alive now (or could not be asked) may have ended
    // before its clock was read: its line is read again.
    const bool polled = !watched.empty() && poll(watched.data(), watched.size(), 0) >= 0;
    // A parent changes only when the parent ends. A carried row whose parent is not listed as the
    // process it was before that row's stat line was read gets its line read again.
    bool dropped = false;
    for (auto [index, known, watch] : carried) {
        auto& info = out[index];
        bool alive = true;
        if (watch >= 0 && (!polled || watched[static_cast<std::size_t>(watch)].revents != 0)) {
            alive = false;
            if (polled) {
                close_kept(known->pid_fd); // its process has ended: the next list opens one anew
                known->watched_stat = false;
            }
        }
        if (alive && !info.parent)
            continue;
        auto parent = info.parent ? known_.find(*info.parent) : known_.end();
        if (alive && parent != known_.end() && parent->second.listed == listed &&
            parent->second.first_read < known->stat_read)
            continue;
        int opened = -1;
        ssize_t n = read_stat(info.pid, known, opened);
        auto stat = n > 0 ? parse_pid_stat(std::string_view(stat_buf, static_cast<std::size_t>(n))) : std::nullopt;
        if (opened >= 0)
            close(opened);
        const bool same = stat.has_value() && stat->state != 'Z' && stat->state != 'X' &&
                          stat->starttime == known->started_ticks && stat->comm == known->comm;
        if (!same) {
            // ended or changed since its clock was read: the next list sees it as it is then
            known->listed = 0;
            info.pid = 0;
            dropped = true;
            continue;
        }
        take_stat(*known, *stat);
        if (known->stat_fd < 0)
            known->stat_read = 0;
        info = row(info.pid, *known);
    }
    if (dropped)
        std::erase_if(out, [](const ProcessInfo& info) { return info.pid == 0; });

    // ended processes drop out, and their files close
    for (auto it = known_.begin(); it != known_.end();) {
        if (it->second.listed == listed) {
            ++it;
        } else {
            forget_file(it->second);
            it = known_.erase(it);
        }
    }
    return out;
}

std::uint32_t ProcProcesses::current_pid() {
    return static_cast<std::uint32_t>(getpid());
}

std::uint32_t ProcProcesses::processor_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::uint32_t>(n) : 1;
}

void ProcProcesses::force_end(std::uint32_t pid) {
    if (pid == 0 || kill(static_cast<pid_t>(pid), SIGKILL) != 0)
        return;
    // wait until the kernel has taken it down (a child of ours stays as a zombie, which the table skips)
    for (int i = 0; i < 200; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
        char buf[1024];
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        if (n <= 0)
            return;
        auto stat = parse_pid_stat(std::string_view(buf, static_cast<std::size_t>(n)));
        if (stat && (stat->state == 'Z' || stat->state == 'X'))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<std::string> ProcProcesses::app_user_model_id(std::uint32_t) {
    return std::nullopt;
}

} // namespace pelvaro::platform::linux_impl
