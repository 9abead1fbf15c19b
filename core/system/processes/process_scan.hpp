#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/clock.hpp"
#include "core/base/json.hpp"
#include "pelvaro/platform/processes.hpp"

namespace pelvaro::system {

enum class ProgramClass { protected_, known, unknown };
std::string_view program_class_name(ProgramClass c);
base::json::Value program_class_to_json(ProgramClass c);

struct CpuSample {
    base::MonoTime taken;
    std::uint64_t started_at = 0;
    std::uint64_t cpu_ms = 0;
    float percent = 0;
    std::uint64_t scanned = 0; // number of the last scan that listed its process
};

// One running process as listed.
struct ProcessEntry {
    std::uint32_t pid = 0;
    std::optional<std::uint32_t> parent;
    std::string name;
    std::string app;
    float cpu = 0;
    std::uint64_t memory = 0;
    std::uint64_t started_at = 0;
    ProgramClass program_class = ProgramClass::unknown;
    std::string note;
    std::optional<std::string> path; // not written to JSON
};

base::json::Value write_json(const ProcessEntry& entry);

// The texts of a listed process that stay while it runs: worked out on first sight, and again
// only when the table's row says it is another process or program.
struct KnownProcess {
    std::uint64_t started_at = 0;
    std::uint32_t session = 0;
    std::string table_name;
    std::optional<std::string> table_path;
    std::string name;
    std::optional<std::string> path;
    std::string app;
    ProgramClass program_class = ProgramClass::unknown;
    std::string note;
    std::uint64_t scanned = 0; // number of the last scan that listed it
};

// The process table with its display-name cache and CPU samples. Not locked: its owner serialises.
struct ProcessScanner {
    platform::Processes* processes = nullptr;
    const base::Clock* clock = nullptr;
    std::vector<platform::ProcessInfo> table;
    std::map<std::string, std::string> display_names;      // by program path; only grows
    std::unordered_map<std::uint32_t, CpuSample> samples;  // by pid
    std::unordered_map<std::uint32_t, KnownProcess> known; // by pid; the processes of the last scan
    std::uint64_t scans = 0;
    double processor_count = 1;
};

ProcessScanner new_process_scanner();
ProcessScanner new_process_scanner(platform::Processes& processes, const base::Clock& clock);
void refresh_process_table(ProcessScanner& scanner);
// One entry per process (pid 0 left out) in the table's order.
std::vector<ProcessEntry> scan_processes(ProcessScanner& scanner);
float process_cpu_percent(ProcessScanner& scanner, std::uint32_t pid, std::uint64_t started_at, std::uint64_t cpu_ms);

std::pair<ProgramClass, std::string> classify_process(std::string_view name, const std::optional<std::string>& path,
                                                      std::uint32_t session);

struct KnownProgram {
    std::string_view exe;
    std::string_view name;
    std::string_view closing;
    std::string_view restart;
};

// The row whose exe equals the name, ASCII case ignored.
const KnownProgram* known_program(std::string_view exe);

std::optional<std::string> file_version_string(std::string_view path, std::string_view key);
std::optional<std::string> file_version(std::string_view path);

} // namespace pelvaro::system
