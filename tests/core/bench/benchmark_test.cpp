/*
 * Pins the JSON text of a benchmark record: what is written, which texts are read with defaults
 * filled in, and which are refused as a whole. The tests pass records through write_benchmark and
 * read_benchmark without a database and compare whole records or exact pieces of text. Finite
 * records must come back equal. JSON has no NaN or infinity, so other records come back as
 * finite_benchmark gives them. Key names, key order and number format are all part of what is
 * checked, so changing any of them breaks tests here.
 */
#include "core/bench/benchmark.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::bench {
namespace {

using test::error_text;
using test::must;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills the record's parts with values that are easy to lose: text outside ASCII, a line break in
// the notes, a frame time with 16 digits and the largest 64-bit unsigned number. The second sample
// sets just t, cpu and ram_gb, so absent optional values are covered too. Tests take a copy and
// change single fields.
Benchmark full_benchmark() {
    return Benchmark{
        .id = "5f0c3a5e-2b7d-4e1a-9c3f-0a1b2c3d4e5f",
        .name = "Abend – Größe „Ultra“",
        .created_at = "2024-05-01T20:15:00+02:00",
        .game = "Counter-Strike 2",
        .profile_id = "p1",
        .profile_name = "Wettkampf",
        .source = "rtss",
        .duration = 60.5,
        .stats = {.frames = 7260,
                  .avg_fps = 120.25,
                  .low1 = 80.5,
                  .low01 = 61,
                  .min_fps = 50,
                  .max_fps = 250.125,
                  .frametime_avg = 8.316008316008316,
                  .frametime_p99 = 12.4,
                  .longest = 20},
        .samples = {{.t = 0,
                     .cpu = 35.5,
                     .ram_gb = 11.25,
                     .gpu = 97,
                     .cpu_temp = 61.5,
                     .gpu_temp = 70,
                     .core = 88.25,
                     .vram_gb = 6.5},
                    {.t = 1.0000001, .cpu = 40, .ram_gb = 11.3}},
        .conditions = Conditions{.os = "Windows 11 Pro 23H2",
                                 .cpu = "AMD Ryzen 7 7800X3D",
                                 .gpu = "NVIDIA GeForce RTX 4070",
                                 .driver = "552.22",
                                 .power_plan = "Höchstleistung",
                                 .measures = {"Spielmodus"},
                                 .background = {"Discord 2.1 %"},
                                 .app_version = "0.12.0"},
        .notes = "Zeile 1\nZeile 2",
        .apps = {{.app = "Counter-Strike 2",
                  .exe = "cs2.exe",
                  .program_class = "game",
                  .note = "",
                  .cpu_avg = 55.5,
                  .cpu_max = 80,
                  .memory_avg = 4'000'000'000,
                  .memory_max = 18'446'744'073'709'551'615u,
                  .processes = 1}},
        .findings = {{.tone = "warn", .title = "Hintergrund", .text = "Discord lief mit."}},
    };
}

// Absent values are written as null and empty lists as [], so a key is never left out.
// Floating-point values keep a decimal point even when whole: a duration of 30 is written as 30.0,
// while counts such as processes are written without one.
TEST(BenchmarkJson, WritesEveryKeyInOrderCompactWithNullForAbsent) {
    Benchmark analysis{.id = "a",
                       .name = "System",
                       .created_at = "2024-05-01T10:00:00+00:00",
                       .game = "System",
                       .source = "analysis",
                       .duration = 30};
    EXPECT_EQ(write_benchmark(analysis),
              R"({"id":"a","name":"System","createdAt":"2024-05-01T10:00:00+00:00","game":"System",)"
              R"("profileId":null,"profileName":null,"source":"analysis","duration":30.0,)"
              R"("stats":{"frames":null,"avgFps":null,"low1":null,"low01":null,"minFps":null,"maxFps":null,)"
              R"("frametimeAvg":null,"frametimeP99":null,"longest":null},)"
              R"("samples":[],"conditions":null,"notes":"","apps":[],"findings":[]})");

    auto b = full_benchmark();
    // With the second sample gone, the expected piece can include the closing bracket of the list,
    // which proves that nothing follows the sample's last key.
    b.samples.resize(1);
    auto text = write_benchmark(b);
    EXPECT_NE(text.find(R"("samples":[{"t":0.0,"cpu":35.5,"ramGb":11.25,"gpu":97.0,"cpuTemp":61.5,)"
                        R"("gpuTemp":70.0,"core":88.25,"vramGb":6.5}])"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("conditions":{"os":"Windows 11 Pro 23H2","cpu":"AMD Ryzen 7 7800X3D",)"
                        R"("gpu":"NVIDIA GeForce RTX 4070","driver":"552.22","powerPlan":"Höchstleistung",)"
                        R"("measures":["Spielmodus"],"background":["Discord 2.1 %"],"appVersion":"0.12.0"})"),
              std::string::npos)
        << text;
    // program_class is written under the key class. The memoryMax value is 2^64-1, which a double
    // can't hold: passing through one would turn it into 18446744073709551616.
    EXPECT_NE(text.find(R"("apps":[{"app":"Counter-Strike 2","exe":"cs2.exe","class":"game","note":"",)"
                        R"("cpuAvg":55.5,"cpuMax":80.0,"memoryAvg":4000000000,)"
                        R"("memoryMax":18446744073709551615,"processes":1}],)"
                        R"("findings":[{"tone":"warn","title":"Hintergrund","text":"Discord lief mit."}]})"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\n'), std::string::npos); // the notes' line break is escaped
}

TEST(BenchmarkJson, FiniteRecordsSurviveWritingAndReading) {
    auto b = full_benchmark();
    EXPECT_EQ(must(read_benchmark(write_benchmark(b))), b);
    // Takes away the optional parts and sets extreme numbers. 5e-324 is the smallest double above
    // zero and becomes 0 if digits or range are lost on the way.
    b.profile_id.reset();
    b.profile_name.reset();
    b.conditions.reset();
    b.stats = {};
    b.duration = 5e-324;
    b.samples[1].cpu = -0.0;
    EXPECT_EQ(must(read_benchmark(write_benchmark(b))), b);
}

// Stored texts as they may be found in the data column, and what reads from them.
TEST(BenchmarkJson, ReadsLenientlyWhereRecordsHaveDefaults) {
    // Any key may be missing at the top level; its field then has the value of a freshly made
    // Benchmark.
    auto only_id = must(read_benchmark(R"({"id":"x1"})"));
    EXPECT_EQ(only_id, Benchmark{.id = "x1"});
    EXPECT_FALSE(only_id.conditions);
    EXPECT_EQ(only_id.stats, Stats{});

    auto b = must(read_benchmark(R"({"id":"x2","samples":[{"gpu":50},{}],"stats":{"frames":3,"avgFps":60},)"
                                 R"("conditions":{"os":"Windows 10"},"duration":12})"));
    // The empty object still counts as a sample, with all its fields at their defaults. Dropping
    // it would change the number of samples.
    ASSERT_EQ(b.samples.size(), 2u);
    EXPECT_EQ(b.samples[0], (Sample{.gpu = 50}));
    EXPECT_EQ(b.samples[1], Sample{});
    EXPECT_EQ(b.stats, (Stats{.frames = 3, .avg_fps = 60}));
    EXPECT_EQ(b.conditions, Conditions{.os = "Windows 10"});
    EXPECT_EQ(b.duration, 12.0); // an integer where a float stands

    // an unknown key is skipped with whatever it holds, and gone when written again
    auto extra = must(read_benchmark(R"({"id":"x3","frames":[1,2,{"a":null}],"Name":"n","stats":{"fps":1}})"));
    EXPECT_EQ(extra, Benchmark{.id = "x3"});
    EXPECT_EQ(write_benchmark(extra), write_benchmark(Benchmark{.id = "x3"}));
}

// A single bad value anywhere refuses the whole record; no part of it is returned. Null is not the
// same as a missing key: a missing name takes its default, but a null name, duration or list is
// refused. Optional fields such as the profile are different and do take null.
TEST(BenchmarkJson, RefusesWhatCannotBeReadAsAWhole) {
    struct Case {
        const char* what;
        const char* text;
    };
    // Holds the keys of an apps entry except note. Entries in apps and findings have no defaults,
    // so this piece alone is refused, and the cases below add a note where something else is to be
    // the reason.
    const std::string usage = R"("app":"a","exe":"a.exe","class":"known","cpuAvg":1,"cpuMax":2,)"
                              R"("memoryAvg":3,"memoryMax":4,"processes":1)";
    // A key given twice is refused at the top level and inside a sample alike, so neither value
    // silently wins. Numbers such as 1e999 are refused instead of becoming infinity, for optional
    // fields too, which keeps what is read finite.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"apps entry without note", R"({"id":"x","apps":[{)" + usage + "}]}"},
        {"findings entry without text", R"({"id":"x","findings":[{"tone":"ok","title":"t"}]})"},
        {"name twice", R"({"id":"x","name":"a","name":"b"})"},
        {"key twice in a sample", R"({"samples":[{"t":1,"t":2}]})"},
        {"null name", R"({"name":null})"},
        {"null duration", R"({"duration":null})"},
        {"null samples", R"({"samples":null})"},
        {"null stats", R"({"stats":null})"},
        {"null t", R"({"samples":[{"t":null}]})"},
        {"null note", R"({"apps":[{)" + usage + R"(,"note":null}]})"},
        {"negative frames", R"({"stats":{"frames":-1}})"},
        {"fractional frames", R"({"stats":{"frames":1.5}})"},
        {"fractional memory", R"({"apps":[{)" + usage + R"(,"note":"","memoryMax":1.0}]})"},
        {"text for a float", R"({"duration":"5"})"},
        {"float beyond the double range", R"({"duration":1e999})"},
        {"optional float beyond the double range", R"({"samples":[{"gpu":-1e400}]})"},
        {"array for the record", R"(["x"])"},
        {"not JSON", R"({"id":)"},
        {"text after the object", R"({"id":"x"} x)"},
    };
    for (const auto& [what, text] : cases) {
        auto result = read_benchmark(text);
        ASSERT_FALSE(result) << what;
        EXPECT_EQ(result.error().kind(), base::CoreErrorKind::json) << what;
        // Checks just the start of the message, since the rest depends on the case.
        EXPECT_TRUE(error_text(result).starts_with("Daten sind nicht lesbar: ")) << what << ": " << error_text(result);
    }
    // with the key it lacked, the same usage reads
    auto b = must(read_benchmark(R"({"apps":[{)" + usage + R"(,"note":""}]})"));
    EXPECT_EQ(b.apps.at(0).processes, 1u);
}

// A number that must be there is written as 0 and an optional one as null. So duration, cpu,
// cpu_avg and cpu_max come back as 0, and avg_fps, frametime_avg and gpu come back absent. NaN and
// both infinities are treated alike.
TEST(BenchmarkJson, ValuesThatAreNotFiniteAreWrittenFinite) {
    auto b = full_benchmark();
    b.duration = kNaN;
    b.stats.avg_fps = kInf;
    b.stats.frametime_avg = -kInf;
    b.samples[0].cpu = kNaN;
    b.samples[0].gpu = kNaN;
    b.apps[0].cpu_avg = kNaN;
    b.apps[0].cpu_max = -kInf;

    auto read = must(read_benchmark(write_benchmark(b)));
    EXPECT_EQ(read.duration, 0.0);
    EXPECT_FALSE(read.stats.avg_fps);
    EXPECT_FALSE(read.stats.frametime_avg);
    // The finite neighbours in the same stats and the same sample must keep their values: one bad
    // number does not clear the others.
    EXPECT_EQ(read.stats.low1, 80.5);
    EXPECT_EQ(read.samples[0].cpu, 0.0);
    EXPECT_FALSE(read.samples[0].gpu);
    EXPECT_EQ(read.samples[0].cpu_temp, 61.5);
    EXPECT_EQ(read.apps[0].cpu_avg, 0.0);
    EXPECT_EQ(read.apps[0].cpu_max, 0.0);
    // Covers the fields not named above and ties finite_benchmark to the writer: both have to
    // replace the same values in the same way.
    EXPECT_EQ(read, finite_benchmark(b));
}

} // namespace
} // namespace pelvaro::bench
