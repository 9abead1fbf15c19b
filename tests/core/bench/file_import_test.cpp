/*
 * Runs import_benchmark_file on files on disk and checks the benchmark it builds or the German
 * message it fails with. Input is either a ready-made capture or a file from put, which writes
 * into a temporary directory and stamps a fixed time, so that created_at can be predicted in the
 * Berlin time zone. The file name decides between report and capture, and the tests pin which
 * fields each of them fills. A separate test compares is_utf8 with base::is_valid_utf8.
 */
#include "core/bench/file_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/base/text.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/time_zone.hpp"

namespace pelvaro::bench {
namespace {

using test::error_text;
using test::must;

const std::filesystem::path kFixtures = FRAMETIME_FIXTURES;

// 2024-05-01 16:30:05 UTC, 18:30:05 in Berlin
constexpr time_t kWritten = 1714581005;

// The second entry is the modification time. Its half second shows that created_at drops
// fractions: 18:30:05.5 has to come out as 18:30:05.
void set_written(const std::filesystem::path& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FileImport : public ::testing::Test {
protected:
    std::filesystem::path put(std::string_view name, std::string_view content) {
        auto path = dir / name;
        test::write_file(path, content);
        // The stamp has to follow the write, since writing sets the modification time to now.
        set_written(path, kWritten);
        return path;
    }

    test::ScopedTimeZone berlin{test::kBerlin};
    test::TempDir dir;
};

// The three column layouts PresentMon has written over the years.
TEST_F(FileImport, PresentMonCapturesOfEveryGeneration) {
    struct Case {
        const char* file;
        const char* game;
        std::vector<double> frames;
    };
    const std::vector<Case> cases = {
        {"presentmon-msbetween-lower.csv", "RainbowSix.exe", {6.944, 7.012, 6.901, 7.330, 6.875}},
        {"presentmon-msbetween.csv", "Cyberpunk2077.exe", {11.204, 11.611, 11.219, 24.393, 11.169}},
        {"presentmon-frametime.csv", "eldenring.exe", {16.6702, 16.6631, 16.6695, 33.3377, 16.6692}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto imported = must(import_benchmark_file(kFixtures / c.file));
        const Benchmark& b = imported.benchmark;
        EXPECT_EQ(imported.frames, c.frames);
        EXPECT_EQ(b.source, "csv");
        EXPECT_EQ(b.game, c.game);
        EXPECT_EQ(b.name, std::filesystem::path(c.file).stem().string());
        // Frame times are milliseconds, the duration is seconds: the first capture adds up to
        // 35.062 ms, hence 0.035062.
        EXPECT_DOUBLE_EQ(b.duration, std::accumulate(c.frames.begin(), c.frames.end(), 0.0) / 1000);
        EXPECT_EQ(b.stats.frames, c.frames.size());
        EXPECT_DOUBLE_EQ(*b.stats.longest, *std::ranges::max_element(c.frames));
        EXPECT_FALSE(b.stats.low1);
        EXPECT_EQ(b.id.size(), 36u);
        EXPECT_FALSE(b.profile_id || b.profile_name || b.conditions);
        EXPECT_TRUE(b.samples.empty() && b.apps.empty() && b.findings.empty() && b.notes.empty());
    }
}

TEST_F(FileImport, SiegeReport) {
    auto imported = must(import_benchmark_file(kFixtures / "siege-benchmark.ini"));
    const Benchmark& b = imported.benchmark;
    EXPECT_TRUE(imported.frames.empty());
    EXPECT_EQ(b.source, "siege");
    EXPECT_EQ(b.game, "Rainbow Six Siege");
    EXPECT_EQ(b.duration, 60.01);
    Stats expected;
    expected.frames = 8593;
    expected.avg_fps = 143.2;
    expected.min_fps = 88.5;
    expected.max_fps = 221.9;
    // With no single frames to average, the mean frame time comes from the mean rate, 1000 / 143.2
    // or about 6.98 ms, and the longest frame is converted from 0.0231 s. Both stay written as
    // calculations, as a rounded literal could differ in the last bits.
    expected.frametime_avg = 1000 / 143.2;
    expected.longest = 0.0231 * 1000;
    EXPECT_EQ(b.stats, expected);
}

TEST_F(FileImport, ReportCases) {
    // the extension in capitals still names a report; missing figures stay absent
    auto bare = must(import_benchmark_file(put("BERICHT.INI", "Fps=100\n")));
    EXPECT_EQ(bare.benchmark.source, "siege");
    EXPECT_EQ(bare.benchmark.stats.avg_fps, 100);
    EXPECT_EQ(bare.benchmark.stats.frametime_avg, 10);
    EXPECT_FALSE(bare.benchmark.stats.min_fps || bare.benchmark.stats.frames || bare.benchmark.stats.longest);
    EXPECT_EQ(bare.benchmark.duration, 0);

    // A rate of 0 is no usable figure, a blank before '=' makes the line something other than Fps,
    // and a valid capture is still refused under .ini because the extension alone picks the
    // parser.
    for (const char* text : {"Fps=0\n", "Fps =100\n", "FrameTime\n5\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_text(import_benchmark_file(put("r.ini", text))),
                  "Die Datei ist kein Benchmarkbericht von Rainbow Six Siege.");
    }
    // a frame count beyond 64 bits is the largest count
    auto huge = must(import_benchmark_file(put("g.ini", "Fps=60\nRawFrameCounts=1e30\n")));
    // 1e30 is far above the 64-bit maximum of about 1.8e19, and converting such a double directly
    // would be undefined behaviour, so it has to be clamped first.
    EXPECT_EQ(huge.benchmark.stats.frames, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(FileImport, CreatedAtIsTheLastWriteTime) {
    auto path = put("lauf.csv", "FrameTime\n10\n12\n");
    auto first = must(import_benchmark_file(path));
    auto second = must(import_benchmark_file(path));
    EXPECT_EQ(first.benchmark.created_at, "2024-05-01T18:30:05+02:00");
    EXPECT_EQ(second.benchmark.created_at, first.benchmark.created_at);
    EXPECT_EQ(second.benchmark.stats, first.benchmark.stats);
    // Importing the same file twice gives two benchmarks: only the id tells them apart.
    EXPECT_NE(second.benchmark.id, first.benchmark.id);
}

TEST_F(FileImport, NameIsTheBaseNameCutTo80Characters) {
    // Each "ä" takes two bytes in UTF-8, so a cut that counted bytes would keep 40 characters
    // instead of 80. The whole file name stays at 204 bytes, below the usual limit of 255.
    std::string base;
    for (int i = 0; i < 100; ++i)
        base += "ä";
    auto long_name = must(import_benchmark_file(put(base + ".csv", "FrameTime\n10\n")));
    EXPECT_EQ(base::scalar_count(long_name.benchmark.name), 80u);
    EXPECT_TRUE(base.starts_with(long_name.benchmark.name));

    // Only the part after the last dot is the extension, and one that does not name a report is
    // read as a capture.
    auto no_extension = must(import_benchmark_file(put("lauf.2024.05", "FrameTime\n10\n")));
    EXPECT_EQ(no_extension.benchmark.name, "lauf.2024");
    EXPECT_EQ(no_extension.benchmark.source, "csv");
}

TEST_F(FileImport, BrokenBytesAreReplaced) {
    // The literal is split because a hex escape swallows every hex digit after it: the 'e' of "el"
    // would become part of \xC3. That byte opens a two-byte sequence that 'e' cannot continue, so
    // it alone turns into U+FFFD.
    auto imported = must(import_benchmark_file(put("x\xFF.csv", "Application,FrameTime\nSpi\xC3"
                                                                "el.exe,5\n")));
    EXPECT_EQ(imported.benchmark.game, "Spi\xEF\xBF\xBD"
                                       "el.exe");
    EXPECT_EQ(imported.benchmark.name, "x\xEF\xBF\xBD");
}

TEST_F(FileImport, Failures) {
    EXPECT_EQ(import_benchmark_file(dir / "fehlt.csv").error().kind(), base::CoreErrorKind::io);
    EXPECT_EQ(error_text(import_benchmark_file(put("a.csv", "Zeit;Wert\n1;2\n"))),
              "Die Datei enthält keine Frametime-Spalte.");
    EXPECT_EQ(error_text(import_benchmark_file(put("b.csv", "FrameTime\n0\n"))),
              "Die Datei enthält keine gültigen Frames.");
}

TEST_F(FileImport, SizeLimitIsTwoHundredMebibytes) {
    // sparse files: the rest of the capture is NUL bytes, one line that holds no frame time
    auto at_limit = put("voll.csv", "FrameTime\n5\n");
    ASSERT_EQ(::truncate(at_limit.c_str(), static_cast<off_t>(kImportLimitBytes)), 0);
    auto imported = must(import_benchmark_file(at_limit));
    EXPECT_EQ(imported.frames, std::vector<double>{5});

    auto over = put("zu-gross.csv", "FrameTime\n5\n");
    ASSERT_EQ(::truncate(over.c_str(), static_cast<off_t>(kImportLimitBytes + 1)), 0);
    EXPECT_EQ(error_text(import_benchmark_file(over)), "Die Datei ist größer als 200 MB.");
}

// A file whose size grows past the limit while it is read, here a pipe that reports no size.
TEST_F(FileImport, GrowingPastTheLimitWhileRead) {
    auto path = dir / "wächst.csv";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The import stops reading once the limit is passed. Without this the writer's next write
    // would end the whole process by signal; ignored, the write returns -1 and the loop breaks.
    std::signal(SIGPIPE, SIG_IGN);
    // Opening a pipe for writing blocks until the other end is opened for reading, so writer and
    // import need separate threads.
    std::thread writer([&] {
        int fd = ::open(path.c_str(), O_WRONLY);
        std::string chunk = "FrameTime\n" + std::string(1 << 20, '\n');
        std::size_t written = 0;
        while (written <= kImportLimitBytes) {
            ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    EXPECT_EQ(error_text(import_benchmark_file(path)), "Die Datei ist größer als 200 MB.");
    writer.join();
}

TEST(Utf8Check, AgreesWithTheDecoder) {
    // The sequences sit on both sides of the UTF-8 limits: overlong forms (E0 9F BF) beside the
    // shortest valid one (E0 A0 80), the last code point before the surrogates and the first
    // surrogate, U+10FFFF and the one after it, and cut-off sequences. The last two texts put the
    // bad byte at the end of an eight-byte word and right behind it.
    const std::vector<std::string> texts = {
        "",
        "plain ASCII, longer than one word of eight bytes",
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x8E\xAE",
        "\xC3",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xE0\x9F\xBF",
        "\xE0\xA0\x80",
        "\xED\x9F\xBF",
        "\xED\xA0\x80",
        "\xEF\xBF\xBF",
        "\xF0\x8F\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xE2\x82",
        "\xF0\x9F\x8E",
        "abcdefg\x80",
        "abcdefgh\xFF",
    };
    for (const auto& text : texts)
        EXPECT_EQ(is_utf8(text), base::is_valid_utf8(text)) << testing::PrintToString(text);
}

} // namespace
} // namespace pelvaro::bench
