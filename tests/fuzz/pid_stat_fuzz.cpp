// The /proc/<pid>/stat parser on any text: what it takes stays inside the text, and a stat line
// written from what it took reads back to the same fields.

#include <string>

#include "platform/linux/proc_processes.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using namespace pelvaro::platform::linux_impl;
using fuzz::require;

namespace {

// As the kernel writes it, with zeros for the fields the table does not take.
std::string stat_line(const PidStat& s) {
    auto number = [](auto v) { return std::to_string(v); };
    return "4242 (" + std::string(s.comm) + ") " + s.state + " " + number(s.ppid) + " 0 0 0 -1 4194560 0 0 0 0 " +
           number(s.utime) + " " + number(s.stime) + " 0 0 20 0 1 0 " + number(s.starttime) + " 1234567 " +
           number(s.rss) + " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::as_text(data, size);
    auto stat = parse_pid_stat(text);
    if (!stat)
        return 0;
    require(stat->comm.data() >= text.data() && stat->comm.data() + stat->comm.size() <= text.data() + text.size(),
            "the name lies outside the text");

    auto line = stat_line(*stat);
    auto again = parse_pid_stat(line);
    require(again.has_value(), "a written stat line does not read back");
    require(again->comm == stat->comm && again->state == stat->state && again->ppid == stat->ppid &&
                again->utime == stat->utime && again->stime == stat->stime && again->starttime == stat->starttime &&
                again->rss == stat->rss,
            "a written stat line reads back as another");
    return 0;
}
