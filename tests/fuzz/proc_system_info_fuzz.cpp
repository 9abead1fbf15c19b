// The parsers of /proc/stat, /proc/meminfo, /proc/cpuinfo and the mount table on any text; the
// first two bytes pick the clock ticks per second.

#include <cstring>

#include "platform/linux/proc_system_info.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using namespace pelvaro::platform::linux_impl;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    std::int16_t ticks;
    std::memcpy(&ticks, data, 2);
    auto text = fuzz::as_text(data + 2, size - 2);

    for (long per_second : {long{ticks}, 100L})
        for (const auto& cpu : parse_proc_stat(text, per_second))
            require(cpu.idle <= cpu.total, "a processor idles longer than it runs");

    (void)parse_meminfo(text);

    auto cpus = parse_cpuinfo(text);
    for (const auto& brand : cpus.brands)
        require(brand.find('\n') == std::string::npos, "a processor name runs over its line");

    for (const auto& mount : parse_mounts(text)) {
        require(!mount.type.empty(), "a mount without a file system type");
        require(mount.type.find_first_of(" \n") == std::string::npos, "a file system type runs over its field");
    }
    return 0;
}
