#include "linux/proc_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pelvaro::platform::linux_impl {
namespace {

std::uint64_t read_boot_time() {
    FILE* f = std::fopen("/proc/stat", "r");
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

// Reads a small file below a /proc/<pid> folder into buf; returns the length or -1.
ssize_t read_small(int dir_fd, const char* name, char* buf, std::size_t size) {
    int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, size - 1);
    close(fd);
    if (n >= 0)
        buf[n] = '\0';
    return n;
}

} // namespace

ProcProcesses::ProcProcesses(Environment& environment)
    : environment_(environment), boot_time_(read_boot_time()), ticks_per_second_(sysconf(_SC_CLK_TCK)),
      page_size_(sysconf(_SC_PAGESIZE)) {
    if (ticks_per_second_ <= 0)
        ticks_per_second_ = 100;
}

std::vector<ProcessInfo> ProcProcesses::list() {
    std::vector<ProcessInfo> out;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return out;
    const int proc_fd = dirfd(proc);
    const uid_t own_uid = getuid();
    std::map<std::uint32_t, ExeCache> cache;
    char path_buf[64];
    char stat_buf[1024];
    char exe_buf[4096];
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid == 0)
            continue;
        // paths relative to /proc: no folder of its own to open per process
        std::snprintf(path_buf, sizeof path_buf, "%lu/stat", pid);
        ssize_t n = read_small(proc_fd, path_buf, stat_buf, sizeof stat_buf);
        // "pid (comm) state ppid ..." where comm may hold blanks and parentheses
        char* open_paren = n > 0 ? std::strchr(stat_buf, '(') : nullptr;
        char* close_paren = n > 0 ? std::strrchr(stat_buf, ')') : nullptr;
        if (open_paren == nullptr || close_paren == nullptr || close_paren[1] == '\0')
            continue;
        char state = 0;
        long ppid = 0;
        unsigned long utime = 0, stime = 0;
        unsigned long long starttime = 0;
        long rss = 0;
        int fields = std::sscanf(
            close_paren + 2, "%c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %*d %*d %*d %*d %*d %*d %llu %*u %ld",
            &state, &ppid, &utime, &stime, &starttime, &rss);
        if (fields != 6 || state == 'Z' || state == 'X')
            continue;
        ProcessInfo info;
        info.pid = static_cast<std::uint32_t>(pid);
        if (ppid > 0)
            info.parent = static_cast<std::uint32_t>(ppid);
        info.memory = static_cast<std::uint64_t>(rss > 0 ? rss : 0) * static_cast<std::uint64_t>(page_size_);
        info.started_at = boot_time_ + starttime / static_cast<unsigned long long>(ticks_per_second_);
        info.cpu_ms =
            (static_cast<std::uint64_t>(utime) + stime) * 1000 / static_cast<std::uint64_t>(ticks_per_second_);

        struct stat st {};
        std::snprintf(path_buf, sizeof path_buf, "%lu", pid);
        info.session = (fstatat(proc_fd, path_buf, &st, 0) == 0 && st.st_uid == own_uid) ? 1 : 0;

        std::string comm(open_paren + 1, close_paren);
        auto cached = exe_cache_.find(info.pid);
        if (cached != exe_cache_.end() && cached->second.started_ticks == starttime && cached->second.comm == comm) {
            cache.insert(*cached);
        } else {
            ExeCache exe{starttime, comm, {}, std::nullopt};
            std::snprintf(path_buf, sizeof path_buf, "%lu/exe", pid);
            ssize_t len = readlinkat(proc_fd, path_buf, exe_buf, sizeof exe_buf - 1);
            if (len > 0) {
                std::string path(exe_buf, static_cast<std::size_t>(len));
                constexpr std::string_view kDeleted = " (deleted)";
                if (path.ends_with(kDeleted))
                    path.resize(path.size() - kDeleted.size());
                auto slash = path.rfind('/');
                exe.name = slash == std::string::npos ? path : path.substr(slash + 1);
                exe.path = environment_.windows_path(path);
            } else {
                exe.name = comm;
            }
            cache.emplace(info.pid, exe);
        }
        const auto& exe = cache[info.pid];
        info.name = exe.name;
        info.path = exe.path;
        out.push_back(std::move(info));
    }
    closedir(proc);
    exe_cache_ = std::move(cache); // ended processes drop out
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
        char buf[512];
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0)
            return;
        buf[n] = '\0';
        const char* paren = std::strrchr(buf, ')');
        if (paren != nullptr && (paren[2] == 'Z' || paren[2] == 'X'))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<std::string> ProcProcesses::app_user_model_id(std::uint32_t) {
    return std::nullopt;
}

} // namespace pelvaro::platform::linux_impl
