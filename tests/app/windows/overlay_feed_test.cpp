/*
 * Pins the JSON that feeds the overlay and the way it is published. overlay_payload turns a system
 * snapshot, a frame rate reading, a measurement status and a profile name into one object.
 * publish_overlay_data collects the profile and the measurement from the app state, keeps the
 * result in app->overlay_payload and sends it to the overlay window. The overlay_data command
 * returns that kept value, so a page that loads between two feeds still has something to show.
 */
#include "app/windows/overlay_feed.hpp"

#include <limits>

#include "tests/app/windows/windows_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::Value;
using test::WindowsTest;

constexpr std::uint64_t kGiB = 1ull << 30;

// Holds just processor and memory readings; temperature, graphics cards and top program stay unset
// so that their keys come out as null. The fractions used are exact in binary, so widening float
// to double prints them unchanged.
system::Snapshot bare_snapshot() {
    system::Snapshot s;
    s.cpu.usage = 12.5f;
    s.cpu.busiest_core = 40.0f;
    s.memory_used = 8 * kGiB;
    s.memory_total = 16 * kGiB;
    return s;
}

// The text is compared as a whole, which pins key names, order and number format at once. Missing
// readings keep their key with null, while background reads 0.0. Memory is given in GiB: 8 * kGiB
// bytes become 8.0.
TEST(OverlayPayload, SeventeenKeysInByteOrderWithNullWhereNothingCanBeGiven) {
    auto payload = overlay_payload(bare_snapshot(), std::nullopt, Value(nullptr), std::nullopt);
    EXPECT_EQ(base::json::write_compact(payload),
              R"({"background":0.0,"bench":null,"core":40.0,"cpu":12.5,"cpuTemp":null,"fps":null,"frametime":null,)"
              R"("gpu":null,"gpuClock":null,"gpuPower":null,"gpuTemp":null,"profile":null,"ram":8.0,"ramTotal":16.0,)"
              R"("top":null,"vram":null,"vramTotal":null})");
}

TEST(OverlayPayload, TheFirstGpuTheFrameRateAndTheTopProgramFillTheirKeys) {
    auto snapshot = bare_snapshot();
    // 6 GiB plus half a GiB gives 6.5, so the division must not drop the fraction.
    snapshot.memory_used = 6 * kGiB + kGiB / 2;
    snapshot.cpu.temperature = 61.5;
    snapshot.background_cpu = 3.25f;
    // The second card has a different usage, 5 against 97, so taking the wrong one would show in
    // the result.
    snapshot.gpus = {
        system::GpuInfo{.name = "RTX",
                        .usage = 97,
                        .temperature = 71,
                        .clock_mhz = 1905,
                        .memory_used = 3 * kGiB,
                        .memory_total = 12 * kGiB,
                        .power_watts = 215.5},
        system::GpuInfo{.name = "iGPU", .usage = 5},
    };
    // The first entry is the one reported; the list is not searched or sorted in this case.
    snapshot.top = {{.app = "Discord", .cpu = 2.5f}, {.app = "Steam", .cpu = 1.0f}};
    Value bench{{"phase", "running"}};

    auto payload = overlay_payload(snapshot, system::FrameRateReading{.fps = 143.5, .frame_time_ms = 6.97}, bench,
                                   std::string("Valorant"));

    EXPECT_EQ(base::json::write_compact(payload),
              R"({"background":3.25,"bench":{"phase":"running"},"core":40.0,"cpu":12.5,"cpuTemp":61.5,"fps":143.5,)"
              R"("frametime":6.97,"gpu":97,"gpuClock":1905,"gpuPower":215.5,"gpuTemp":71,"profile":"Valorant",)"
              R"("ram":6.5,"ramTotal":16.0,"top":{"app":"Discord","cpu":2.5},"vram":3.0,"vramTotal":12.0})");
}

// JSON has no notation for NaN or infinity, so such readings have to turn into null before the
// payload is written.
TEST(OverlayPayload, ReadingsThatAreNotFiniteBecomeNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto snapshot = bare_snapshot();
    snapshot.cpu.usage = inf;
    snapshot.cpu.busiest_core = std::numeric_limits<float>::quiet_NaN();
    snapshot.cpu.temperature = nan;
    snapshot.gpus = {system::GpuInfo{.power_watts = -std::numeric_limits<double>::infinity()}};
    snapshot.top = {{.app = "Spiel", .cpu = std::numeric_limits<float>::quiet_NaN()}};

    auto payload = overlay_payload(snapshot, system::FrameRateReading{.fps = nan, .frame_time_ms = nan}, Value(nullptr),
                                   std::nullopt);

    for (const char* key : {"cpu", "core", "cpuTemp", "gpuPower", "fps", "frametime"})
        EXPECT_TRUE(payload[key].is_null()) << key;
    // An unusable load does not discard the program: its name stays and just the number becomes
    // null.
    EXPECT_EQ(payload["top"], (Value{{"app", "Spiel"}, {"cpu", nullptr}}));
}

TEST_F(WindowsTest, PublishingKeepsThePayloadAndSendsItToTheOverlayOnly) {
    shell.windows.windows["overlay"] = {};
    shell.windows.windows["prompt"] = {};
    EXPECT_EQ(call("overlay_data").value, Value(nullptr)); // before the first feed
    activate("Valorant");

    publish_overlay_data(shell.handle, *app, bare_snapshot(), std::nullopt);

    // A copy taken now, to compare with the event and later with the command's answer once the
    // overlay is gone.
    const Value stored = app->overlay_payload.get();
    EXPECT_EQ(stored["profile"], "Valorant");
    ASSERT_EQ(shell.windows.emitted.size(), 1u);
    EXPECT_EQ(shell.windows.emitted[0].label, "overlay");
    EXPECT_EQ(shell.windows.emitted[0].event, "overlay-data");
    EXPECT_EQ(shell.windows.emitted[0].payload, base::json::write_compact(stored));

    // The last payload stays after the overlay has gone; an unreadable session shows no profile.
    shell.windows.windows.erase("overlay");
    EXPECT_EQ(call("overlay_data").value, stored);
    // From here the active session cannot be read; publishing still goes through and replaces the
    // kept payload.
    break_sessions();
    publish_overlay_data(shell.handle, *app, bare_snapshot(), std::nullopt);
    EXPECT_TRUE(app->overlay_payload.get()["profile"].is_null());
}

TEST_F(WindowsTest, WhileAMeasurementRunsThePayloadCarriesItsStatus) {
    shell.windows.windows["overlay"] = {};
    publish_overlay_data(shell.handle, *app, bare_snapshot(), std::nullopt);
    EXPECT_TRUE(app->overlay_payload.get()["bench"].is_null());

    const BenchStatus status{.phase = "recording",
                             .game = "Rainbow Six Siege",
                             .source = "rtss",
                             .elapsed = 12.25,
                             .total = 60,
                             .fps = 143.5,
                             .frames = 1750};
    // Setting bench_run is what makes a measurement count as running for the feed; clearing it
    // below brings bench back to null in the next payload.
    app->bench_run.set(RunningBench{.status = status});
    publish_overlay_data(shell.handle, *app, bare_snapshot(), std::nullopt);
    // The status keeps its own field order, phase first, unlike the sorted keys of the surrounding
    // payload.
    EXPECT_EQ(base::json::write_compact(app->overlay_payload.get()["bench"]),
              R"({"phase":"recording","game":"Rainbow Six Siege","source":"rtss","elapsed":12.25,"total":60.0,)"
              R"("fps":143.5,"frames":1750})");
    EXPECT_EQ(shell.windows.emitted.back().payload, base::json::write_compact(app->overlay_payload.get()));

    app->bench_run.set(std::nullopt);
    publish_overlay_data(shell.handle, *app, bare_snapshot(), std::nullopt);
    EXPECT_TRUE(app->overlay_payload.get()["bench"].is_null());
}

} // namespace
} // namespace pelvaro::app
