/*
 * Pins the text parsers below the import: parse_frametime_csv with largest_frame_stream for
 * captures, ini_number for reports and parse_float for single numbers. A capture is split into
 * streams by program and swap chain, and the stream with the most frames supplies both the frames
 * and the application name. The tables of cases state the rules for separators, quoting, blanks
 * and line ends, and other tests move the data through all block positions or compare with
 * std::from_chars.
 */
#include "core/bench/frame_table.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::bench {
namespace {

using test::error_text;
using test::must;

constexpr const char* kNoColumn = "Die Datei enthält keine Frametime-Spalte.";
constexpr const char* kNoFrames = "Die Datei enthält keine gültigen Frames.";

// error stays null for text that must parse. When it is set, only the message is compared, and
// frames and application are left empty.
struct CsvCase {
    const char* what;
    std::string text;
    std::vector<double> frames;
    std::string application;
    const char* error = nullptr;
};

TEST(FrametimeCsv, Cases) {
    // Some cases need tracing. "FrameTime;x,y" has one separator of each kind, so ',' wins and the
    // first column is called "FrameTime;x". Column names are unquoted and trimmed but data fields
    // are not, so "6" in quotes and " 5" are skipped. 10000 is already out of range while 9999.5
    // is kept. In the case of the lone \r, "6\r7" is one line that is no number and the final
    // "8\r" keeps its \r, which leaves only 5.
    const std::vector<CsvCase> cases = {
        {"a comment line before the header is neither header nor data",
         "12.5,captured by hand\nApplication,ProcessID,SwapChainAddress,MsBetweenPresents\ngame.exe,1,0x1,10.5\n",
         {10.5},
         "game.exe"},
        {"more semicolons than commas: ';' and a decimal comma",
         "frametime;cpu;gpu\n12,5;40;90\n8;41;90\n",
         {12.5, 8},
         ""},
        {"with ',' between fields a comma ends the number's field", "FrameTime,b\n12,5\n", {12}, ""},
        {"as many semicolons as commas: ','; then no column is named frametime",
         "FrameTime;x,y\n5;1,2\n",
         {},
         "",
         kNoColumn},
        {"FrameTime wins over MsBetweenPresents", "Application,MsBetweenPresents,FrameTime\ng,1.5,2.5\n", {2.5}, "g"},
        {"quoted column names; a quoted data field is skipped",
         "\"Application\",\"MsBetweenPresents\"\ng,5\ng,\"6\"\ng,7\n",
         {5, 7},
         "g"},
        {"a quoted FrameTime makes the header as well", "\"Application\";\"FrameTime\"\ng;4,5\n", {4.5}, "g"},
        {"column names trimmed of Unicode white space", "\xC2\xA0 FrameTime\t,Application \nx,g\n4,g\n", {4}, "g"},
        {"out of range, not a number or with blanks: skipped",
         "FrameTime\n0\n-1\n10000\n1e4\nNaN\ninf\nabc\n 5\n5 \n9999.5\n+4\n1e1\n.5\n",
         {9999.5, 4, 10, 0.5},
         ""},
        {"every row skipped", "FrameTime\n0\nNaN\n-3\n", {}, "", kNoFrames},
        {"a header without rows", "FrameTime\n", {}, "", kNoFrames},
        {"no header line", "Time,Value\n1,2\n", {}, "", kNoColumn},
        {"the header word inside a longer name is no column",
         "Application,msBetweenPresentsTotal\ng,5\n",
         {},
         "",
         kNoColumn},
        {"a row without a field at the frame-time column", "Application,ProcessID,FrameTime\ng,1\ng,1,5\n", {5}, "g"},
        {"swap chains of one program are apart",
         "Application,SwapChainAddress,FrameTime\ng,0x1,1\ng,0x2,2\ng,0x2,3\ng,0x1,4\ng,0x2,5\n",
         {2, 3, 5},
         "g"},
        {"equal streams: the first one wins", "Application,FrameTime\na,1\nb,2\nb,3\na,4\n", {1, 4}, "a"},
        {"only a \\r right before \\n ends a line", "FrameTime\r\n5\r\n6\r7\r\n8\r", {5}, ""},
        {"a last line without \\n counts", "FrameTime\n5\n6", {5, 6}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto table = parse_frametime_csv(c.text);
        if (c.error) {
            EXPECT_EQ(error_text(table), c.error);
            continue;
        }
        ASSERT_TRUE(table.has_value()) << error_text(table);
        EXPECT_EQ(table->frames, c.frames);
        EXPECT_EQ(table->application, c.application);
    }
}

TEST(FrametimeCsv, BusiestProgramGivesFramesAndGame) {
    std::string text = "Application,ProcessID,SwapChainAddress,MsBetweenPresents\n";
    // Every seventh row, the first included, belongs to the launcher: 500 rows against 3000. It
    // comes first in the file and still loses, so the count decides and not the order.
    for (int i = 0; i < 3500; ++i)
        text += i % 7 == 0 ? "Launcher.exe,8,0x10,16.6\n" : "Spiel.exe,9,0x20,8.25\n";
    auto table = must(parse_frametime_csv(text));
    EXPECT_EQ(table.application, "Spiel.exe");
    EXPECT_EQ(table.frames, std::vector<double>(3000, 8.25));
}

// Fields and line ends are found in blocks of sixteen bytes: every place of them must do.
TEST(FrametimeCsv, FieldsAnywhereInTheirBlock) {
    for (const char* line_end : {"\n", "\r\n"}) {
        std::string text = "Pad,Application,FrameTime\n";
        std::vector<double> expected;
        // Each pad is one byte longer than the one before. Forty lengths cover more than two
        // blocks of sixteen, so separators and line ends meet every offset. The values i + 1.5 are
        // exact in binary and can be compared directly.
        for (int i = 0; i < 40; ++i) {
            text += std::string(static_cast<std::size_t>(i), 'x') + ",g," + std::to_string(i + 1) + ".5" + line_end;
            expected.push_back(i + 1.5);
        }
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            // the last line without its end, cut after the frame time at every length
            auto table = must(parse_frametime_csv(text + std::string(static_cast<std::size_t>(i), 'y') + ",g,7.25"));
            auto with_last = expected;
            with_last.push_back(7.25);
            EXPECT_EQ(table.frames, with_last);
            EXPECT_EQ(table.application, "g");
        }
    }
}

TEST(FrametimeCsv, ByteOrderMarkAndCrLfChangeNothing) {
    const std::string plain = "Application,FrameTime\ng,5.5\nh,1\ng,6.25\n";
    // A byte order mark left in place would stick to the first column name, "Application" would
    // not be found and the program name would be lost. A \r left in place would spoil the number
    // at the end of each row.
    std::string windows = "\xEF\xBB\xBF";
    for (char c : plain)
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto a = must(parse_frametime_csv(plain));
    auto b = must(parse_frametime_csv(windows));
    EXPECT_EQ(a.frames, (std::vector<double>{5.5, 6.25}));
    EXPECT_EQ(b.frames, a.frames);
    EXPECT_EQ(b.application, "g");
}

TEST(FrametimeCsv, LargestStream) {
    EXPECT_TRUE(largest_frame_stream({}).frames.empty());
    // b and c both hold two frames; the earlier one wins.
    auto table = largest_frame_stream({{"a", "1", {1}}, {"b", "1", {2, 3}}, {"c", "1", {4, 5}}});
    EXPECT_EQ(table.application, "b");
    EXPECT_EQ(table.frames, (std::vector<double>{2, 3}));
}

TEST(IniNumber, Cases) {
    struct Case {
        const char* what;
        std::string text;
        std::string key;
        std::optional<double> value;
    };
    // Two kinds of bad value behave differently. One that does not parse, such as abc or nan(1),
    // is passed over and a later line may still answer. One that parses but is not finite and
    // positive ends the search, so "Fps=0" followed by "Fps=50" gives nothing.
    const std::vector<Case> cases = {
        {"plain", "[Benchmark]\nFps=60.5\n", "Fps", 60.5},
        {"line and value trimmed, CR LF", "  Fps= 60 \r\nHighestFps=90\r\n", "Fps", 60},
        {"a last line without \\n", "LowestFps=30\nFps=144", "Fps", 144},
        {"a blank before '=' is no candidate", "Fps =60\nFps\t=61\n", "Fps", std::nullopt},
        {"case matters", "fps=60\nFPS=61\n", "Fps", std::nullopt},
        {"a longer key is another key", "FpsCap=30\nFps=70\n", "Fps", 70},
        {"a value that does not parse is passed over", "Fps=abc\nFps=\nFps=nan(1)\nFps=50\n", "Fps", 50},
        {"the first parsable value ends the search: 0", "Fps=0\nFps=50\n", "Fps", std::nullopt},
        {"... negative", "Fps=-5\nFps=50\n", "Fps", std::nullopt},
        {"... infinite", "Fps=inf\nFps=50\n", "Fps", std::nullopt},
        {"... beyond 64 bits", "Fps=1e400\nFps=50\n", "Fps", std::nullopt},
        {"... NaN", "Fps=NaN\nFps=50\n", "Fps", std::nullopt},
        {"exponent and sign", "Fps=+1.5e2\n", "Fps", 150},
        {"no such line", "Version=2\n", "Fps", std::nullopt},
        {"empty text", "", "Fps", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ini_number(c.text, c.key), c.value);
    }
}

// Short decimals take a path of their own; it must round as the library does.
TEST(ParseFloat, ShortDecimalsRoundCorrectly) {
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A fixed start value makes every run test the same numbers; the multiplication wraps,
        // which is defined for unsigned types. The shift varies the size of the number, the top
        // four bits cut it to between 1 and 16 digits, and the point may land anywhere, also first
        // or last as in ".5" and "5.".
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::string digits = std::to_string(state >> (state % 40 + 4));
        digits.resize(std::min<std::size_t>(digits.size(), 1 + (state >> 60)));
        digits.insert(static_cast<std::size_t>(state >> 20) % (digits.size() + 1), ".");
        double expected = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), expected);
        ASSERT_EQ(parse_float(digits), expected) << digits;
    }
    EXPECT_EQ(parse_float("123456789012345"), 123456789012345.0);
    EXPECT_EQ(parse_float("0.1234567890123456789"), 0.1234567890123456789);
    // 2^53 + 1 has no double of its own; the tie goes to the even neighbour, 2^53.
    EXPECT_EQ(parse_float("9007199254740993"), 9007199254740992.0);
}

// Whole means that the number must use up the entire text, not that it is an integer. Values too
// large or too small become infinity or 0 instead of failing, so callers have to check the range
// themselves.
TEST(ParseFloat, TakesWholeNumbersOnly) {
    EXPECT_EQ(parse_float("12.5"), 12.5);
    EXPECT_EQ(parse_float("-2"), -2);
    EXPECT_EQ(parse_float("+2"), 2);
    EXPECT_EQ(parse_float("5."), 5);
    EXPECT_EQ(parse_float("1E-3"), 0.001);
    EXPECT_EQ(parse_float("1e-400"), 0);
    EXPECT_TRUE(std::isinf(*parse_float("-1e400")));
    EXPECT_TRUE(std::isnan(*parse_float("nan")));
    for (const char* bad : {"", "+", "-", ".", "+-1", "++1", "1e", "0x10", "1,5", " 1", "1 ", "1_0", "nan(2)", "e5"})
        EXPECT_EQ(parse_float(bad), std::nullopt) << bad;
}

} // namespace
} // namespace pelvaro::bench
