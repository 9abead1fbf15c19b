/*
 * Checks how frame times are stored and how they are thinned out for a chart. encode_frames
 * narrows each double to a 32-bit float and decode_frames gives those floats back, so a round trip
 * loses precision. chart_points then groups floats into buckets and gives each one its end time in
 * seconds, its mean and its longest frame.
 */
#include "core/bench/benchmark_store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pelvaro::bench {
namespace {

TEST(FramesBlob, FourLittleEndianBytesPerFrameWithoutHeader) {
    // Each value tests one effect of the narrowing: 10 is exact, 16.67 is rounded, 1e39 exceeds
    // the largest float of about 3.4e38 and becomes infinity, and -0.0 keeps its sign bit.
    std::vector<double> frames{10, 16.666666666666668, 1e39, -0.0};
    EXPECT_EQ(encode_frames(frames), (std::vector<std::uint8_t>{0x00, 0x00, 0x20, 0x41, 0x55, 0x55, 0x85, 0x41, 0x00,
                                                                0x00, 0x80, 0x7f, 0x00, 0x00, 0x00, 0x80}));
    EXPECT_TRUE(encode_frames({}).empty());

    auto decoded = decode_frames(encode_frames(frames));
    ASSERT_EQ(decoded.size(), 4u);
    EXPECT_EQ(decoded[0], 10.0f);
    EXPECT_EQ(static_cast<double>(decoded[1]), 16.66666603088379); // the 32-bit value, not the 64-bit one
    EXPECT_EQ(decoded[2], std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::signbit(decoded[3]));
}

TEST(FramesBlob, BytesAfterTheLastWholeFrameAreIgnored) {
    // Nine bytes hold two frames and one spare byte.
    std::vector<std::uint8_t> bytes{0x00, 0x00, 0x20, 0x41, 0x55, 0x55, 0x85, 0x41, 0xff};
    EXPECT_EQ(decode_frames(bytes), (std::vector<float>{10.0f, 16.666666f}));
    EXPECT_TRUE(decode_frames(std::vector<std::uint8_t>{1, 2, 3}).empty());
    std::vector<std::uint8_t> nan{0x00, 0x00, 0xc0, 0x7f};
    EXPECT_TRUE(std::isnan(decode_frames(nan).at(0)));
}

TEST(ChartPoints, AtMostFourHundredBucketsOfEqualSize) {
    struct Case {
        std::size_t frames;
        std::size_t points;
        std::size_t last_bucket;
    };
    // The bucket size is the frame count divided by 400, rounded up: 401 frames give buckets of
    // two, thus 201 points with one frame in the last, and 801 give buckets of three, thus 267
    // full ones.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{400, 400, 1}, Case{401, 201, 1}, Case{800, 400, 2},
                          Case{801, 267, 3}, Case{1000, 334, 1}}) {
        SCOPED_TRACE(c.frames);
        // frame i takes i + 1 ms, so a bucket's mean tells how many frames it holds
        std::vector<float> frames(c.frames);
        for (std::size_t i = 0; i < c.frames; ++i)
            frames[i] = static_cast<float>(i + 1);
        auto points = chart_points(frames);
        ASSERT_EQ(points.size(), c.points);
        if (c.points == 0)
            continue;
        double n = static_cast<double>(c.frames);
        EXPECT_DOUBLE_EQ(points.back().time, n * (n + 1) / 2 / 1000);
        EXPECT_EQ(points.back().longest, n);
        // For 801 frames the last bucket holds 799, 800 and 801, whose mean is 801 - (3 - 1) / 2 =
        // 800.
        EXPECT_DOUBLE_EQ(points.back().mean, n - (static_cast<double>(c.last_bucket) - 1) / 2);
    }
}

TEST(ChartPoints, TenMillisecondFrames) {
    std::vector<float> frames(1000, 10.0f);
    auto points = chart_points(frames);
    ASSERT_EQ(points.size(), 334u);
    EXPECT_EQ(points.front(), (ChartPoint{0.03, 10, 10}));
    EXPECT_NEAR(points.back().time, 10, 1e-9);
    EXPECT_EQ(points.back().mean, 10); // the last bucket holds one frame
    EXPECT_EQ(base::json::write_compact(write_json(points.front())), "[0.03,10.0,10.0]");

    std::vector<float> four(400, 4.0f);
    for (const auto& p : chart_points(four)) {
        EXPECT_EQ(p.mean, 4);
        EXPECT_EQ(p.longest, 4);
    }
}

TEST(ChartPoints, LongestStartsAtZeroAndPassesOverNaN) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // 802 frames: buckets of three
    std::vector<float> frames(802, 1.0f);
    // The first bucket is all negative: its longest stays at the starting 0, while mean and time
    // follow the values, -3 and -0.009 s. In the second, NaN spoils the mean but not the longest.
    frames[0] = -2;
    frames[1] = -3;
    frames[2] = -4;
    frames[3] = kNaN;
    frames[4] = 5;
    frames[6] = kNaN;
    frames[7] = kNaN;
    frames[8] = kNaN;
    auto points = chart_points(frames);
    ASSERT_EQ(points.size(), 268u);
    EXPECT_EQ(points[0].longest, 0);
    EXPECT_EQ(points[0].mean, -3);
    EXPECT_DOUBLE_EQ(points[0].time, -0.009);
    EXPECT_EQ(points[1].longest, 5);
    EXPECT_TRUE(std::isnan(points[1].mean));
    EXPECT_EQ(points[2].longest, 0);
}

} // namespace
} // namespace pelvaro::bench
