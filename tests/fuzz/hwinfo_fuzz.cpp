// The HWiNFO parser on hostile memory.

#include <cstdint>

#include "core/system/monitor/shm_parsers.hpp"
#include "tests/fuzz/temperature_check.hpp"

using namespace pelvaro::system;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto temperature = hwinfo_cpu_temperature(ShmBytes(data, size));
    // No temperature is an accepted answer; only a reported value that is implausible traps, and
    // the crash makes libFuzzer keep the input.
    if (temperature && !plausible_rounded_temperature(*temperature))
        __builtin_trap();
    return 0;
}
