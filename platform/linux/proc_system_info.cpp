#include "linux/proc_system_info.hpp"

namespace pelvaro::platform::linux_impl {

std::vector<CpuTimes> ProcSystemInfo::cpu_times() { return {}; }
MemoryFigures ProcSystemInfo::memory() { return {}; }
std::vector<Volume> ProcSystemInfo::volumes() { return {}; }
std::uint64_t ProcSystemInfo::uptime_ms() { return 0; }
std::vector<std::string> ProcSystemInfo::cpu_brands() { return {}; }
std::uint32_t ProcSystemInfo::physical_cores() { return 0; }

} // namespace pelvaro::platform::linux_impl
