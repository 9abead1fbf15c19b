#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pelvaro/platform/environment.hpp"
#include "pelvaro/platform/processes.hpp"

namespace pelvaro::platform::linux_impl {

// The fields of /proc/<pid>/stat that the process table takes.
struct PidStat {
    std::string_view comm; // the kernel's short name, which may hold blanks and parentheses
    char state = 0;
    long ppid = 0;
    std::uint64_t utime = 0; // clock ticks
    std::uint64_t stime = 0;
    std::uint64_t starttime = 0; // clock ticks after the boot
    long rss = 0;                // pages
};

// "pid (comm) state ppid ..."; none when the text ends before rss or a field there is no number.
std::optional<PidStat> parse_pid_stat(std::string_view text);

// The process table from /proc. Paths below the machine's drive are given in Windows form.
class ProcProcesses final : public Processes {
public:
    explicit ProcProcesses(Environment& environment);
    std::vector<ProcessInfo> list() override;
    std::uint32_t current_pid() override;
    std::uint32_t processor_count() override;
    void force_end(std::uint32_t pid) override;
    std::optional<std::string> app_user_model_id(std::uint32_t pid) override;

private:
    struct ExeCache {
        std::uint64_t started_ticks = 0;
        std::string comm; // changes when the process runs another program
        std::string name;
        std::optional<std::string> path;
    };

    Environment& environment_;
    // read once per process and program: pid, start time and the kernel's short name stay while the
    // process runs the same program
    std::map<std::uint32_t, ExeCache> exe_cache_;
    std::uint64_t boot_time_ = 0;
    long ticks_per_second_ = 100;
    long page_size_ = 4096;
};

} // namespace pelvaro::platform::linux_impl
