#include "core/bench/frame_stats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::bench {
namespace {

using test::error_text;
using test::must;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// n distinct frame times, 1 ms + i/8 ms, shuffled so that the input order is not the sorted one.
std::vector<double> distinct_frames(std::size_t n) {
    std::vector<double> frames(n);
    for (std::size_t i = 0; i < n; ++i)
        frames[i] = 1 + static_cast<double>(i) / 8;
    std::shuffle(frames.begin(), frames.end(), std::mt19937(static_cast<unsigned>(n)));
    return frames;
}

double mean_of_longest(std::vector<double> frames, std::size_t k) {
    std::ranges::sort(frames, std::greater<>());
    double sum = 0;
    for (std::size_t i = 0; i < k; ++i)
        sum += frames[i];
    return sum / static_cast<double>(k);
}

TEST(FrameStats, NoUsableFrameIsAFailure) {
    for (const auto& frames : std::vector<std::vector<double>>{{}, {0, -0.0, -3, kNaN, kInf, -kInf}})
        EXPECT_EQ(error_text(frame_stats(frames)), "Es wurden keine Frames aufgezeichnet.");
}

TEST(FrameStats, OneFrame) {
    std::vector<double> frames{20};
    EXPECT_EQ(must(frame_stats(frames)),
              (Stats{.frames = 1, .avg_fps = 50, .min_fps = 50, .max_fps = 50, .frametime_avg = 20, .longest = 20}));
}

// The low figures and the percentile appear at 100 and 1000 frames and take the longest frames of
// the descending order: i/8 ms steps make every value exact and every position distinguishable.
TEST(FrameStats, CountsWhereTheLowFiguresAndThePercentileBegin) {
    struct Case {
        std::size_t n;
        bool low1;
        bool low01;
        std::size_t k1;
        std::size_t k01;
    };
    for (const Case& c : {Case{99, false, false, 0, 0}, Case{100, true, false, 1, 0}, Case{999, true, false, 9, 0},
                          Case{1000, true, true, 10, 1}}) {
        SCOPED_TRACE(c.n);
        auto frames = distinct_frames(c.n);
        auto stats = must(frame_stats(frames));
        double longest = 1 + static_cast<double>(c.n - 1) / 8;
        EXPECT_EQ(stats.frames, c.n);
        EXPECT_EQ(stats.longest, longest);
        EXPECT_EQ(stats.min_fps, 1000 / longest);
        EXPECT_EQ(stats.max_fps, 1000.0);
        EXPECT_EQ(stats.low1.has_value(), c.low1);
        EXPECT_EQ(stats.frametime_p99.has_value(), c.low1);
        EXPECT_EQ(stats.low01.has_value(), c.low01);
        if (c.low1) {
            EXPECT_DOUBLE_EQ(*stats.low1, 1000 / mean_of_longest(frames, c.k1));
            // the value at index floor(n / 100) of the descending order
            EXPECT_EQ(stats.frametime_p99, longest - static_cast<double>(c.k1) / 8);
        }
        if (c.low01) {
            EXPECT_EQ(stats.low01, 1000 / longest);
        }
    }
}

TEST(FrameStats, OneHundredAndOneThousandFramesUseTheLongestOnes) {
    auto hundred = must(frame_stats(distinct_frames(100)));
    EXPECT_EQ(hundred.low1, 1000 / (1 + 99.0 / 8));
    EXPECT_EQ(hundred.frametime_p99, 1 + 98.0 / 8); // the second longest

    auto thousand = must(frame_stats(distinct_frames(1000)));
    EXPECT_EQ(thousand.low01, 1000 / (1 + 999.0 / 8));
    EXPECT_DOUBLE_EQ(*thousand.low1, 1000 / (1 + (999.0 + 990.0) / 2 / 8));
    EXPECT_EQ(thousand.frametime_p99, 1 + 989.0 / 8); // the eleventh longest
}

// Zero, negative and NaN frames count nowhere, in whatever order they come.
TEST(FrameStats, UnusableValuesAreLeftOutInAnyOrder) {
    std::vector<double> frames{10, 0, -5, kNaN, 30};
    std::ranges::sort(frames, [](double a, double b) { return std::isnan(a) ? false : std::isnan(b) || a < b; });
    const Stats expected{
        .frames = 2, .avg_fps = 50, .min_fps = 1000.0 / 30, .max_fps = 100, .frametime_avg = 20, .longest = 30};
    std::vector<std::size_t> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    int permutations = 0;
    do {
        std::vector<double> input;
        for (auto i : order)
            input.push_back(frames[i]);
        EXPECT_EQ(must(frame_stats(input)), expected);
        ++permutations;
    } while (std::ranges::next_permutation(order).found);
    EXPECT_EQ(permutations, 120);
}

// The figures as the rules state them, over a comparison sort.
Stats reference_stats(std::vector<double> frames) {
    std::erase_if(frames, [](double f) { return !std::isfinite(f) || f <= 0; });
    std::ranges::sort(frames, std::greater<>());
    auto sum = [&](std::size_t k) {
        double s = 0;
        for (std::size_t i = 0; i < k; ++i)
            s += frames[i];
        return s;
    };
    std::size_t n = frames.size();
    Stats stats{.frames = n,
                .avg_fps = 1000 * static_cast<double>(n) / sum(n),
                .min_fps = 1000 / frames.front(),
                .max_fps = 1000 / frames.back(),
                .frametime_avg = sum(n) / static_cast<double>(n),
                .longest = frames.front()};
    if (n >= 100) {
        std::size_t k1 = std::max<std::size_t>(1, n / 100);
        stats.low1 = 1000 / (sum(k1) / static_cast<double>(k1));
        stats.frametime_p99 = frames[n / 100];
    }
    if (n >= 1000) {
        std::size_t k01 = std::max<std::size_t>(1, n / 1000);
        stats.low01 = 1000 / (sum(k01) / static_cast<double>(k01));
    }
    return stats;
}

// Sums run longest first, so any input order gives the same bits; the order is the one a
// comparison sort gives, also for repeated values, tiny and huge ones and long runs of near
// neighbours.
TEST(FrameStats, InputOrderChangesNoBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> ms(2, 40);
    std::vector<std::vector<double>> inputs;
    for (std::size_t n : {5000, 50'000}) {
        std::vector<double> frames(n);
        for (auto& f : frames)
            f = ms(random);
        inputs.push_back(frames);
        // PresentMon writes three decimals: many equal values
        for (auto& f : frames)
            f = std::round(f * 1000) / 1000;
        inputs.push_back(frames);
    }
    std::vector<double> spread{5e-324, 1e-300, 1e300, std::numeric_limits<double>::max(), kNaN, -1, 0};
    for (int i = 0; i < 3000; ++i)
        spread.push_back(std::nextafter(16.0, 17.0 + i) + i * 1e-12);
    inputs.push_back(spread);

    for (auto frames : inputs) {
        SCOPED_TRACE(frames.size());
        auto first = must(frame_stats(frames));
        EXPECT_EQ(first, reference_stats(frames));
        std::ranges::reverse(frames);
        EXPECT_EQ(must(frame_stats(frames)), first);
        std::ranges::sort(frames, [](double a, double b) { return std::isnan(b) || a < b; });
        EXPECT_EQ(must(frame_stats(frames)), first);
        std::shuffle(frames.begin(), frames.end(), random);
        EXPECT_EQ(must(frame_stats(frames)), first);
    }
}

} // namespace
} // namespace pelvaro::bench
