#pragma once

// One stored measurement and its parts, with their one JSON form: the data column of the
// benchmarks table, the list the page shows and the payload of "bench-done".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace pelvaro::bench {

using base::Result;

// Frame-time figures; a system analysis has none of them.
struct Stats {
    std::optional<std::uint64_t> frames;
    std::optional<double> avg_fps;
    std::optional<double> low1;
    std::optional<double> low01;
    std::optional<double> min_fps;
    std::optional<double> max_fps;
    std::optional<double> frametime_avg; // milliseconds
    std::optional<double> frametime_p99; // milliseconds
    std::optional<double> longest;       // milliseconds

    bool operator==(const Stats&) const = default;
};

// One reading of the running system.
struct Sample {
    double t = 0;      // seconds since the recording began
    double cpu = 0;    // percent
    double ram_gb = 0; // GiB
    std::optional<double> gpu;
    std::optional<double> cpu_temp;
    std::optional<double> gpu_temp;
    std::optional<double> core; // busiest logical processor, percent
    std::optional<double> vram_gb;

    bool operator==(const Sample&) const = default;
};

// The system's state when the recording began.
struct Conditions {
    std::string os;
    std::string cpu;
    std::string gpu;
    std::string driver;
    std::string power_plan;
    std::vector<std::string> measures;
    std::vector<std::string> background;
    std::string app_version;

    bool operator==(const Conditions&) const = default;
};

// One program during a run.
struct AppUsage {
    std::string app;
    std::string exe;
    std::string program_class; // "game", "known", "unknown" or "protected"; JSON key "class"
    std::string note;
    double cpu_avg = 0;           // percent
    double cpu_max = 0;           // percent
    std::uint64_t memory_avg = 0; // bytes
    std::uint64_t memory_max = 0; // bytes
    std::uint64_t processes = 0;

    bool operator==(const AppUsage&) const = default;
};

// One observation on a run.
struct Finding {
    std::string tone; // "ok", "info" or "warn"
    std::string title;
    std::string text;

    bool operator==(const Finding&) const = default;
};

struct Benchmark {
    std::string id;
    std::string name;
    std::string created_at;
    std::string game;
    std::optional<std::string> profile_id; // set and cleared together with profile_name
    std::optional<std::string> profile_name;
    std::string source;  // "rtss", "presentmon", "analysis", "csv" or "siege"
    double duration = 0; // seconds
    Stats stats;
    std::vector<Sample> samples;
    std::optional<Conditions> conditions; // none for imports
    std::string notes;
    std::vector<AppUsage> apps;
    std::vector<Finding> findings;

    bool operator==(const Benchmark&) const = default;
};

// Reading: Benchmark, Stats, Sample and Conditions fill missing keys with their defaults,
// AppUsage and Finding need every key; unknown keys are skipped, null only for optional values.
Result<void> read_json(const base::json::Value& value, Stats& out);
Result<void> read_json(const base::json::Value& value, Sample& out);
Result<void> read_json(const base::json::Value& value, Conditions& out);
Result<void> read_json(const base::json::Value& value, AppUsage& out);
Result<void> read_json(const base::json::Value& value, Finding& out);
Result<void> read_json(const base::json::Value& value, Benchmark& out);

// Writing: every key, in declaration order, null for absent values. A float that is not finite
// would turn into null and make the record unreadable: a required one is written as 0, an optional
// one as absent.
base::json::Value write_json(const Stats& stats);
base::json::Value write_json(const Sample& sample);
base::json::Value write_json(const Conditions& conditions);
base::json::Value write_json(const AppUsage& usage);
base::json::Value write_json(const Finding& finding);
base::json::Value write_json(const Benchmark& benchmark);

// A stored data text as a Benchmark; any fault is an error of kind json
// ("Daten sind nicht lesbar: ...").
Result<Benchmark> read_benchmark(std::string_view text);
// What write_json gives for the record of a stored data text, with the same errors as
// read_benchmark; a text the program wrote itself is taken as read rather than written again.
Result<base::json::Value> read_benchmark_value(std::string_view text);
// The compact JSON text of a Benchmark, as it is stored.
std::string write_benchmark(const Benchmark& benchmark);

// The record with every value finite: required floats that are not finite become 0, optional
// ones absent. What write_json writes.
Benchmark finite_benchmark(Benchmark benchmark);

} // namespace pelvaro::bench
