#include "core/bench/benchmark_store.hpp"

namespace pelvaro::bench {

Result<std::vector<Benchmark>> load_benchmarks(store::Database&) {
    return std::vector<Benchmark>{};
}
Result<void> insert_benchmark(store::Database&, const Benchmark&, std::span<const double>) {
    return {};
}
Result<void> remove_benchmark(store::Database&, std::string_view) {
    return {};
}
Result<std::vector<float>> load_benchmark_frames(store::Database&, std::string_view) {
    return std::vector<float>{};
}
Result<std::int64_t> store_benchmark_data(store::sqlite::Connection&, std::string_view, std::string_view) {
    return 0;
}
Result<Benchmark> edit_benchmark(store::Database&, std::string_view, std::string_view, std::string_view,
                                 const std::optional<ProfileLink>&) {
    return base::fail(base::message_error("Benchmark nicht gefunden."));
}
std::vector<std::uint8_t> encode_frames(std::span<const double>) {
    return {};
}
std::vector<float> decode_frames(std::span<const std::uint8_t>) {
    return {};
}
std::vector<ChartPoint> chart_points(std::span<const float>) {
    return {};
}
base::json::Value write_json(const ChartPoint& point) {
    return base::json::Value::array({point.time, point.mean, point.longest});
}

} // namespace pelvaro::bench
