#include "core/bench/frame_stats.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pelvaro::bench {
namespace {

// Positive finite doubles order as their bit patterns do, so the complemented patterns sorted
// ascending are the frame times sorted descending. A radix sort over them in place takes a few
// linear passes where a comparison sort of an hour's million frames takes several times as long,
// and needs no second buffer.
using Key = std::uint64_t;

Key key_of(double ms) {
    return ~std::bit_cast<Key>(ms);
}
double value_of(Key key) {
    return std::bit_cast<double>(~key);
}

constexpr std::size_t kSmallRun = 64;

void sort_keys(Key* first, Key* last, int shift) {
    auto n = static_cast<std::size_t>(last - first);
    if (n <= kSmallRun || shift < 0) {
        std::sort(first, last);
        return;
    }
    std::array<std::size_t, 256> counts{};
    for (Key* p = first; p != last; ++p)
        ++counts[(*p >> shift) & 0xff];
    // frame times share their sign and most of their exponent: skip digits that do not differ
    if (counts[(*first >> shift) & 0xff] == n) {
        sort_keys(first, last, shift - 8);
        return;
    }
    std::array<std::size_t, 256> heads{};
    std::array<std::size_t, 256> ends{};
    std::size_t offset = 0;
    for (std::size_t d = 0; d < 256; ++d) {
        heads[d] = offset;
        offset += counts[d];
        ends[d] = offset;
    }
    // each key goes straight to the next free place of its bucket
    for (std::size_t d = 0; d < 256; ++d) {
        while (heads[d] < ends[d]) {
            Key key = first[heads[d]];
            std::size_t digit = (key >> shift) & 0xff;
            while (digit != d) {
                std::swap(key, first[heads[digit]++]);
                digit = (key >> shift) & 0xff;
            }
            first[heads[d]++] = key;
        }
    }
    std::size_t begin = 0;
    for (std::size_t d = 0; d < 256; ++d) {
        if (counts[d] > 1)
            sort_keys(first + begin, first + begin + counts[d], shift - 8);
        begin += counts[d];
    }
}

// Added up in the sorted order, longest frame first.
double prefix_sum(const std::vector<Key>& sorted, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += value_of(sorted[i]);
    return sum;
}

} // namespace

Result<Stats> frame_stats(std::span<const double> frame_times) {
    std::vector<Key> sorted;
    sorted.reserve(frame_times.size());
    for (double ms : frame_times)
        if (std::isfinite(ms) && ms > 0)
            sorted.push_back(key_of(ms));
    if (sorted.empty())
        return base::fail(base::message_error("Es wurden keine Frames aufgezeichnet."));
    sort_keys(sorted.data(), sorted.data() + sorted.size(), 56);

    std::size_t n = sorted.size();
    auto count = static_cast<double>(n);
    double total = prefix_sum(sorted, n);
    double longest = value_of(sorted.front());

    Stats stats;
    stats.frames = n;
    stats.avg_fps = 1000 * count / total;
    stats.min_fps = 1000 / longest;
    stats.max_fps = 1000 / value_of(sorted.back());
    stats.frametime_avg = total / count;
    stats.longest = longest;
    if (n >= 100) {
        auto hundredth = static_cast<std::size_t>(0.01 * count);
        std::size_t k1 = std::max<std::size_t>(1, hundredth);
        stats.low1 = 1000 / (prefix_sum(sorted, k1) / static_cast<double>(k1));
        stats.frametime_p99 = value_of(sorted[hundredth]);
    }
    if (n >= 1000) {
        std::size_t k01 = std::max<std::size_t>(1, static_cast<std::size_t>(0.001 * count));
        stats.low01 = 1000 / (prefix_sum(sorted, k01) / static_cast<double>(k01));
    }
    return stats;
}

} // namespace pelvaro::bench
