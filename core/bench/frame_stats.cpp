#include "core/bench/frame_stats.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace pelvaro::bench {
namespace {

double prefix_sum(const std::vector<double>& sorted, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += sorted[i];
    return sum;
}

} // namespace

Result<Stats> frame_stats(std::span<const double> frame_times) {
    std::vector<double> sorted;
    sorted.reserve(frame_times.size());
    for (double ms : frame_times)
        if (std::isfinite(ms) && ms > 0)
            sorted.push_back(ms);
    if (sorted.empty())
        return base::fail(base::message_error("Es wurden keine Frames aufgezeichnet."));
    std::ranges::sort(sorted, std::greater<>());

    std::size_t n = sorted.size();
    auto count = static_cast<double>(n);
    double total = prefix_sum(sorted, n);

    Stats stats;
    stats.frames = n;
    stats.avg_fps = 1000 * count / total;
    stats.min_fps = 1000 / sorted.front();
    stats.max_fps = 1000 / sorted.back();
    stats.frametime_avg = total / count;
    stats.longest = sorted.front();
    if (n >= 100) {
        auto hundredth = static_cast<std::size_t>(0.01 * count);
        std::size_t k1 = std::max<std::size_t>(1, hundredth);
        stats.low1 = 1000 / (prefix_sum(sorted, k1) / static_cast<double>(k1));
        stats.frametime_p99 = sorted[hundredth];
    }
    if (n >= 1000) {
        std::size_t k01 = std::max<std::size_t>(1, static_cast<std::size_t>(0.001 * count));
        stats.low01 = 1000 / (prefix_sum(sorted, k01) / static_cast<double>(k01));
    }
    return stats;
}

} // namespace pelvaro::bench
