#include "linux/proc_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    // ppid, then pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt, utime stime, then
    // cutime cstime priority nice num_threads itrealvalue, starttime, vsize, rss
    bool complete = next_number(rest, stat.ppid) && skip_numbers(rest, 9) && next_number(rest, stat.utime) &&
                    next_number(rest, stat.stime) && skip_numbers(rest, 6) && next_number(rest, stat.starttime) &&
                    skip_numbers(rest, 1) && next_number(rest, stat.rss);
    if (!complete)
        return std::nullopt;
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
      boot_time_(read_boot_time(proc_folder_)), ticks_per_second_(sysconf(_SC_CLK_TCK)),
      page_size_(sysconf(_SC_PAGESIZE)) {
    if (ticks_per_second_ <= 0)
        ticks_per_second_ = 100;
    if (!kept_files_limit_)
        raise_open_file_limit();
}

ProcProcesses::~ProcProcesses() {
    for (auto& [pid, known] : known_)
        forget_file(known);
}

void ProcProcesses::forget_file(Known& known) {
    if (known.stat_fd < 0)
        return;
    close(known.stat_fd);
    known.stat_fd = -1;
    --kept_files_;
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

std::vector<ProcessInfo> ProcProcesses::list() {
    std::lock_guard lock(mutex_);
    std::vector<ProcessInfo> out;
    DIR* proc = opendir(proc_folder_.c_str());
    if (proc == nullptr)
        return out;
    const int proc_fd = dirfd(proc);
    const uid_t own_uid = getuid();
    const std::size_t kept_files_limit = kept_files_limit_ ? *kept_files_limit_ : default_kept_files();
    const std::uint64_t listed = ++lists_;
    out.reserve(known_.size() + 16);
    char path_buf[64];
    char stat_buf[1024];
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid == 0)
            continue;
        auto found = known_.find(static_cast<std::uint32_t>(pid));
        Known* known = found == known_.end() ? nullptr : &found->second;

        // the stat line is all that changes; a known process's file is read again where it lies open
        ssize_t n = -1;
        if (known != nullptr && known->stat_fd >= 0) {
            n = pread(known->stat_fd, stat_buf, sizeof stat_buf - 1, 0);
            if (n <= 0)
                forget_file(*known); // its process has ended; the pid may be a new one's by now
        }
        int opened = -1;
        if (n <= 0) {
            // paths relative to /proc: no folder of its own to open per process
            std::snprintf(path_buf, sizeof path_buf, "%lu/stat", pid);
            opened = openat(proc_fd, path_buf, O_RDONLY | O_CLOEXEC);
            if (opened < 0)
                continue;
            n = read(opened, stat_buf, sizeof stat_buf - 1);
        }
        auto stat = n > 0 ? parse_pid_stat(std::string_view(stat_buf, static_cast<std::size_t>(n))) : std::nullopt;
        if (!stat || stat->state == 'Z' || stat->state == 'X') {
            if (opened >= 0)
                close(opened);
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
            known->started_ticks = stat->starttime;
            known->comm = std::string(stat->comm);
            known->start_code = stat->start_code;
            known->end_code = stat->end_code;
            known->start_stack = stat->start_stack;
            read_exe(proc_fd, pid, *known);
            struct stat st {};
            std::snprintf(path_buf, sizeof path_buf, "%lu", pid);
            known->session = (fstatat(proc_fd, path_buf, &st, 0) == 0 && st.st_uid == own_uid) ? 1 : 0;
        } else if (known->read_exe_again) {
            read_exe(proc_fd, pid, *known);
        }
        if (opened >= 0) {
            if (known->stat_fd < 0 && kept_files_ < kept_files_limit) {
                known->stat_fd = opened;
                ++kept_files_;
            } else {
                close(opened);
            }
        }
        known->listed = listed;

        ProcessInfo info;
        info.pid = static_cast<std::uint32_t>(pid);
        if (stat->ppid > 0)
            info.parent = static_cast<std::uint32_t>(stat->ppid);
        info.name = known->name;
        info.path = known->path;
        info.memory =
            static_cast<std::uint64_t>(stat->rss > 0 ? stat->rss : 0) * static_cast<std::uint64_t>(page_size_);
        info.started_at = boot_time_ + stat->starttime / static_cast<std::uint64_t>(ticks_per_second_);
        info.cpu_ms = (stat->utime + stat->stime) * 1000 / static_cast<std::uint64_t>(ticks_per_second_);
        info.session = known->session;
        out.push_back(std::move(info));
    }
    closedir(proc);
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
