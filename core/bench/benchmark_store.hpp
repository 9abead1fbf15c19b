#pragma once

// The benchmarks table, the frames blob beside each record and the points of the frame-time chart.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bench/benchmark.hpp"
#include "core/store/database.hpp"

namespace pelvaro::bench {

// Newest createdAt first; among equal times the later inserted first.
Result<std::vector<Benchmark>> load_benchmarks(store::Database& database);
// What write_json gives for load_benchmarks, as the benchmarks page lists it.
Result<base::json::Value> load_benchmark_list(store::Database& database);
// Stores the record (made finite) and its frame times as a blob; none gives NULL.
Result<void> insert_benchmark(store::Database& database, const Benchmark& benchmark,
                              std::span<const double> frame_times);
// An id that is not stored is no error.
Result<void> remove_benchmark(store::Database& database, std::string_view id);
// An id that is not stored fails with the database's no-row error.
Result<std::vector<float>> load_benchmark_frames(store::Database& database, std::string_view id);
// Rewrites the data text of one row on a connection the caller has locked; the changed row count.
Result<std::int64_t> store_benchmark_data(store::sqlite::Connection& connection, std::string_view id,
                                          std::string_view data);

struct ProfileLink {
    std::string id;
    std::string name;
};

// Sets name (trimmed, 1 to 80 characters), notes (at most 2000 characters) and the linked profile
// (none unlinks) and returns the changed record.
Result<Benchmark> edit_benchmark(store::Database& database, std::string_view id, std::string_view name,
                                 std::string_view notes, const std::optional<ProfileLink>& profile);

// 32-bit little-endian floats, no header.
std::vector<std::uint8_t> encode_frames(std::span<const double> frame_times);
// Bytes left over after the last whole float are ignored.
std::vector<float> decode_frames(std::span<const std::uint8_t> bytes);

// One point of the frame-time chart; JSON [seconds, mean ms, longest ms].
struct ChartPoint {
    double time = 0;    // seconds from the first frame to the end of the bucket
    double mean = 0;    // milliseconds
    double longest = 0; // milliseconds

    bool operator==(const ChartPoint&) const = default;
};

inline constexpr std::size_t kMaxChartPoints = 400;

// At most 400 points, each over a bucket of ceil(n / 400) consecutive frames.
std::vector<ChartPoint> chart_points(std::span<const float> frame_times);
base::json::Value write_json(const ChartPoint& point);

} // namespace pelvaro::bench
