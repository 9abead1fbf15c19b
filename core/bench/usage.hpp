#pragma once

// What the programs used while a run recorded, what the program concludes from a run, and the
// plain-text report of both.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bench/benchmark.hpp"
#include "core/system/measures/measure_catalogue.hpp"
#include "core/system/processes/process_scan.hpp"

namespace pelvaro::bench {

// One program during a run, summed over the samples.
struct UsageGroup {
    std::string exe; // name of its largest process so far
    std::string program_class;
    std::string note;
    std::uint64_t largest_process_memory = 0;
    double cpu_sum = 0;
    double cpu_max = 0;
    double memory_sum = 0;
    std::uint64_t memory_max = 0;
    std::uint64_t most_processes = 0;
};

// One per run, owned by the runner; empty at the start.
struct UsageTracker {
    std::uint32_t samples = 0;
    // key: display name, "|", class text
    std::unordered_map<std::string, UsageGroup> groups;
};

inline constexpr std::size_t kMaxUsageApps = 40;

// Adds one sample. A process whose name is one of the games (ASCII case folded) is classed "game".
void track_usage(UsageTracker& tracker, std::span<const system::ProcessEntry> processes,
                 std::span<const std::string> games);

// The programs ranked by CPU percent plus memory in GiB, highest first; at most 40. Averages are
// over every sample of the run, also those in which a program did not run.
std::vector<AppUsage> finish_usage(const UsageTracker& tracker);

// A program beside the game that the user could close: class "known" or "unknown".
bool is_other_program(const AppUsage& usage);

Finding make_finding(std::string_view tone, std::string_view title, std::string_view text);

// The memory sizes of the machine the run measured.
struct MemoryTotals {
    double ram_total = 0;             // GiB; 0 when no sample was taken
    std::optional<double> vram_total; // GiB of the first graphics adapter
};

// No samples: no findings. Otherwise the observations in a fixed order, closed by
// "Keine Auffälligkeiten" when none of them warns.
std::vector<Finding> derive_findings(std::span<const Sample> samples, std::span<const AppUsage> apps,
                                     const MemoryTotals& totals, bool game_found);

// One setting of the catalogue that is not at its recommended value.
struct MeasureSuggestion {
    std::string title;
    std::string current;
    std::string recommended;

    bool operator==(const MeasureSuggestion&) const = default;
};

// Reads the measure; none when it cannot be read, is not available here or is already optimised.
std::optional<MeasureSuggestion> suggested_measure(const system::MeasureDef& measure);

// The German program-usage report of a stored benchmark; CR LF after every line.
std::string usage_report(const Benchmark& benchmark, std::span<const MeasureSuggestion> suggestions);

} // namespace pelvaro::bench
