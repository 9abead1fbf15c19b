/*
 * Checks the JSON layer: parsing, strict comparison, writing, and reading values into typed fields
 * and records. Parsing is tested for what it refuses, such as duplicate keys, deep nesting,
 * integers beyond 64 bits and trailing text, and for the exact error texts. The fast parser and
 * the compact writer are then compared with the library's results, text by text. The record tests
 * use one small struct whose field list serves reading and writing alike.
 */
#include "core/base/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::base::json {
namespace {

using namespace std::string_literals;
using test::error_text;
using test::must;

// The reference text for the comparisons below: no indentation, non-ASCII characters left as they
// are, and ill-formed UTF-8 replaced, where the library's default handler would throw.
std::string library_text(const Value& value) {
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The innermost value is the number 1, so a depth of 2 gives {"a":{"a":1}} and the depth counts
// objects alone.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
}

TEST(JsonParse, RefusesDuplicateKeysAtAnyDepth) {
    EXPECT_EQ(error_text(parse(R"({"a":1,"a":2})")), "Daten sind nicht lesbar: duplicate field `a`");
    EXPECT_EQ(error_text(parse(R"({"x":{"b":true,"b":false}})")), "Daten sind nicht lesbar: duplicate field `b`");
    // the same key in sibling objects is fine
    EXPECT_TRUE(parse(R"([{"a":1},{"a":2}])").has_value());
}

TEST(JsonParse, LargeObjectsKeepOrderAndRefuseDuplicates) {
    std::string text = "{";
    // Keys go in from k4999 down to k0, so that the checks on the first and last member can tell
    // input order from sorted order.
    for (int i = 4999; i >= 0; --i)
        text += fmt::format(R"("k{}":{},)", i, i);
    // The loop leaves a comma at the end, which becomes the closing brace.
    text.back() = '}';
    Value v = must(parse(text));
    ASSERT_EQ(v.size(), 5000u);
    EXPECT_EQ(v.begin().key(), "k4999");
    EXPECT_EQ((--v.end()).key(), "k0");
    EXPECT_EQ(v["k1234"], 1234);

    // The brace turns back into a comma so that one more member can follow. Its key stands in the
    // middle of the object, far from the repeat, so comparing neighbours would not find it.
    text.back() = ',';
    EXPECT_EQ(error_text(parse(text + R"("k2500":0})")), "Daten sind nicht lesbar: duplicate field `k2500`");
}

TEST(JsonParse, RefusesNestingBeyondTheBound) {
    // the deepest value that reads is copied, compared and written without trouble
    Value deepest = must(parse(nested_arrays(128)));
    EXPECT_TRUE(json_equal(deepest, Value(deepest)));
    EXPECT_EQ(write_compact(deepest), nested_arrays(128));
    EXPECT_TRUE(parse(nested_objects(128)).has_value());

    // The bound counts arrays and objects together: one array, one object and 127 arrays make 129
    // levels. The last text shows that the parser stops at the bound and does not first descend
    // through all the brackets.
    const std::string too_deep[] = {
        nested_arrays(129), nested_objects(129), R"([{"a":)" + nested_arrays(127) + "}]",
        nested_arrays(200000), // a few hundred kilobytes of brackets once overflowed the stack
    };
    for (const auto& text : too_deep) {
        auto parsed = parse(text);
        // Prints the size on failure, since the text itself may be 400000 characters long.
        ASSERT_FALSE(parsed.has_value()) << text.size();
        EXPECT_EQ(format_core_error(parsed.error()), "Daten sind nicht lesbar: nesting deeper than 128 levels");
    }
}

TEST(JsonParse, RefusesNulByteAsTrailingText) {
    struct Case {
        std::string text;
        std::size_t line, column;
    };
    const Case cases[] = {
        {"{\"a\":1}\0"s, 1, 8},
        {"{\"a\":1}\0{\"b\":2}"s, 1, 8},
        {"[1]\n \0 x"s, 2, 2},
        {"7\0"s, 1, 2},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        const auto* e = parsed.error().as<JsonError>();
        // as gives a null pointer when the error is of another kind, so this has to hold before
        // the fields are read.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->message, "syntax error while parsing value - unexpected '<U+0000>'; expected end of input");
        EXPECT_EQ(e->line, c.line) << c.text;
        EXPECT_EQ(e->column, c.column) << c.text;
    }
    // inside a string a raw NUL was already refused; escaped it is an ordinary character
    EXPECT_FALSE(parse("\"a\0\""s).has_value());
    EXPECT_EQ(must(parse(R"("a\u0000")")).get<std::string>(), "a\0"s);
}

TEST(JsonParse, ErrorTextsAreValidUtf8) {
    // The error quotes the input last read, and these inputs are cut off or ill-formed. The quoted
    // bytes have to be repaired before they go into a message.
    for (std::string text : {"\"\xC3\x28\"", "[\xFF]", "{\"a\":1} \xE2\x82", "\"\xED\xA0\x80\"", "\xF0\x9F"}) {
        auto parsed = parse(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_TRUE(is_valid_utf8(format_core_error(parsed.error()))) << format_core_error(parsed.error());
    }
    // The byte FF appears in the message as the replacement character U+FFFD, which is EF BF BD in
    // UTF-8.
    EXPECT_EQ(error_text(parse("[\xFF]")),
              "Daten sind nicht lesbar: syntax error while parsing value - invalid literal; "
              "last read: '[\xEF\xBF\xBD' at line 1 column 2");
}

TEST(JsonParse, RefusesIntegersBeyond64Bits) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Both bounds are missed by one: the largest unsigned value ends in 615 and the smallest
    // signed one in 808. The error names the path to the number, as in a[1].b[0], and a number at
    // the top has no path.
    const Case cases[] = {
        {"18446744073709551616", "invalid value: integer `18446744073709551616` out of range"},
        {"-9223372036854775809", "invalid value: integer `-9223372036854775809` out of range"},
        {R"({"count":18446744073709551616})", "count: invalid value: integer `18446744073709551616` out of range"},
        {R"({"a":[1,{"b":[-99999999999999999999]}]})",
         "a[1].b[0]: invalid value: integer `-99999999999999999999` out of range"},
        {"[0,123456789012345678901234567890]",
         "[1]: invalid value: integer `123456789012345678901234567890` out of range"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(parse(c.text)), fmt::format("Daten sind nicht lesbar: {}", c.error)) << c.text;
}

TEST(JsonParse, RefusesTrailingTextAndBrokenInput) {
    for (const char* text : {"{} x", "1 2", "", "{\"a\":}", "[1,]", "\"\xC3\x28\"", "{'a':1}"}) {
        auto parsed = parse(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().kind(), CoreErrorKind::json);
    }
    // surrounding white space is not trailing text
    EXPECT_TRUE(parse(" {\"a\": 1}\n").has_value());
}

TEST(JsonParse, ReportsLineAndColumn) {
    // The bracket comes where a key is due, as the third character of the third line.
    auto parsed = parse("{\n  \"a\": 1,\n  ]");
    ASSERT_FALSE(parsed.has_value());
    const auto* e = parsed.error().as<JsonError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->line, 3u);
    EXPECT_EQ(e->column, 3u);
    EXPECT_TRUE(format_core_error(parsed.error()).ends_with(" at line 3 column 3"));
}

TEST(JsonParse, KeepsNumberKindsApart) {
    struct Case {
        const char* text;
        std::optional<NumberKind> kind;
    };
    // The spelling decides the kind, not the value: 1.0 and 1e2 are whole but count as floating. A
    // string that holds digits has no number kind.
    const Case cases[] = {
        {"0", NumberKind::non_negative},
        {"18446744073709551615", NumberKind::non_negative},
        {"-1", NumberKind::negative},
        {"-9223372036854775808", NumberKind::negative},
        {"1.0", NumberKind::floating},
        {"1e2", NumberKind::floating},
        {"18446744073709551616.0", NumberKind::floating}, // beyond u64 only as floating point
        {"1e20", NumberKind::floating},
        {"\"1\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_kind(must(parse(c.text))), c.kind) << c.text;
}

TEST(JsonParse, KeepsMemberOrder) {
    EXPECT_EQ(write_compact(must(parse(R"({"z":1,"a":2,"m":3})"))), R"({"z":1,"a":2,"m":3})");
}

// Kinds of every level too: 1 and 1.0, -0 and 0 write alike only in part.
bool same_tree(const Value& a, const Value& b) {
    // Comparing the type first keeps 1 and 1.0 apart, and the size check spares walking containers
    // that cannot match.
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    // Members are compared in order, key by key, so a parser that reordered an object would fail
    // here although json_equal would accept it.
    if (a.is_object())
        return std::equal(
            a.items().begin(), a.items().end(), b.items().begin(), b.items().end(),
            [](const auto& x, const auto& y) { return x.key() == y.key() && same_tree(x.value(), y.value()); });
    if (a.is_array())
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_tree);
    // Comparing the written text tells -0.0 from 0.0, which the == of doubles would call equal.
    return library_text(a) == library_text(b);
}

// parse takes a faster path than the library's reader; what it reads, and each error, must be the
// library's own.
TEST(JsonParse, ReadsEveryTextAsTheLibraryAlone) {
    // Forty members and a comma left open at the end, so that the table can close the object once
    // with a repeated key and once with a new one.
    std::string big_object = "{";
    for (int i = 0; i < 40; ++i)
        big_object += fmt::format(R"("k{}":{},)", i, i);
    // Valid and broken texts stand side by side, since a faster path could differ from the library
    // in either. Many pairs sit just inside and just outside a bound, such as the integers ending
    // in 615 and 616 or the UTF-8 sequences F4 8F BF BF and F4 90 80 80.
    const std::string texts[] = {
        // numbers of each kind and at their bounds
        "0",
        "-0",
        "7",
        "-7",
        "0.0",
        "-0.0",
        "1.0",
        "1e5",
        "1E+5",
        "1e-5",
        "-1.5e-3",
        "2.5E0",
        "0.1",
        "1e308",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e400",
        "-1e400",
        "4.9e-324",
        "2.4e-324",
        "1e-400",
        "2.2250738585072011e-308",
        "0.30000000000000004",
        "123456789012345678901234567890",
        "123456789012345678901234567890.5",
        "[1.7976931348623157e308]",
        "01",
        "-",
        "1.",
        ".5",
        "+1",
        "1e",
        "1e+",
        "-a",
        "0x10",
        "1.5.5",
        "Infinity",
        "NaN",
        "[-]",
        // literals and structure
        "true",
        "false",
        "null",
        "tru",
        "nul",
        "falsey",
        "[]",
        "{}",
        " [ 1 , 2 ] ",
        "\t{\r\n\"a\" : [ ] }\n",
        "[1,]",
        "[,1]",
        "{,}",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({"a":})",
        R"({1:2})",
        "[1 2]",
        "[1]]",
        "{}}",
        "[",
        "{",
        R"({"a")",
        R"({"a":1)",
        "",
        " ",
        "[1]x",
        "\xEF\xBB\xBF[1]",
        "[1]\0"s,
        "\0"s,
        "[\0]"s,
        // texts: escapes, raw UTF-8 of every length, and what is ill-formed
        R"("")",
        R"("a\"b\\c\/d\be\ff\ng\rh\ti")",
        R"("\u00e4\u0000\ud83d\ude00")",
        R"("\ud83d")",
        R"("\ude00")",
        R"("\x")",
        R"("\u12")",
        "\"Höchstleistung – 🎮\"",
        "\"\x7F\"",
        "\"\x01\"",
        "\"\t\"",
        "\"abc",
        "\"\xC3\"",
        "\"\xC3\x28\"",
        "\"\xC0\x80\"",
        "\"\xE0\x80\x80\"",
        "\"\xED\xA0\x80\"",
        "\"\xED\x9F\xBF\"",
        "\"\xEF\xBF\xBF\"",
        "\"\xF0\x8F\xBF\xBF\"",
        "\"\xF4\x8F\xBF\xBF\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\xFF\"",
        "\"\x80\"",
        "[\xC3\xA4]",
        // keys: duplicates in small and big objects, the same key in siblings
        R"({"a":1,"a":2})",
        R"({"a":1,"b":{"a":2,"a":3}})",
        R"([{"a":1},{"a":2}])",
        R"({"":1,"":2})",
        R"({"a\u0062":1,"ab":2})",
        R"({"ab":1,"a\/b":2})",
        big_object + R"("k3":0})",
        big_object + R"("x":0})",
        // nesting up to the bound and beyond
        nested_arrays(128),
        nested_arrays(129),
        nested_objects(128),
        nested_objects(129),
    };
    for (const auto& text : texts) {
        auto fast = parse(text);
        auto library = detail::parse_with_library(text);
        // Both results are read below, so the loop may go on only when both succeeded or both
        // failed.
        ASSERT_EQ(fast.has_value(), library.has_value()) << text;
        if (fast)
            EXPECT_TRUE(same_tree(*fast, *library)) << text << " read as " << library_text(*fast);
        else
            EXPECT_EQ(error_text(fast), error_text(library)) << text;
    }
}

TEST(JsonEqual, IsStrictAboutTypesAndNumberKinds) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Member order in objects does not matter, but order in arrays does. Number kinds count at
    // every depth, so [1,[2]] differs from [1,[2.0]].
    const Case cases[] = {
        {"1", "1", true},
        {"1", "1.0", false},
        {"0", "-0", true}, // "-0" reads as the integer zero
        {"-5", "-5", true},
        {"2.5", "2.5", true},
        {"\"a\"", "\"a\"", true},
        {"\"a\"", "\"A\"", false},
        {"\"\xC3\xA4\"", "\"a\\u0308\"", false}, // no normalisation
        {"null", "false", false},
        {"[1,2]", "[2,1]", false},
        {"[1,[2.0]]", "[1,[2.0]]", true},
        {"[1,[2]]", "[1,[2.0]]", false},
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {R"({"a":1})", R"({"a":1.0})", false},
    };
    // Each pair is compared both ways round, so that a check that looks only at the members of the
    // left side is caught, as with {"a":1} against an object that also has "b".
    for (const auto& c : cases) {
        EXPECT_EQ(json_equal(must(parse(c.a)), must(parse(c.b))), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(json_equal(must(parse(c.b)), must(parse(c.a))), c.equal) << c.b << " vs " << c.a;
    }
    // a positive number built in code (signed) equals one read from text (unsigned)
    EXPECT_TRUE(json_equal(Value(std::int64_t{7}), must(parse("7"))));
}

TEST(JsonWrite, CompactAndPrettyForms) {
    // The input holds an empty array and an empty object because the pretty form must keep them on
    // one line. The slash stays unescaped, while the tab and the control character are escaped.
    Value v = must(parse(R"({"b":[1,-2,2.5],"a":{"x":"ä/\t\u0001"},"e":[],"o":{}})"));
    EXPECT_EQ(write_compact(v), "{\"b\":[1,-2,2.5],\"a\":{\"x\":\"ä/\\t\\u0001\"},\"e\":[],\"o\":{}}");
    EXPECT_EQ(write_pretty(v), "{\n"
                               "  \"b\": [\n"
                               "    1,\n"
                               "    -2,\n"
                               "    2.5\n"
                               "  ],\n"
                               "  \"a\": {\n"
                               "    \"x\": \"ä/\\t\\u0001\"\n"
                               "  },\n"
                               "  \"e\": [],\n"
                               "  \"o\": {}\n"
                               "}");
}

// write_compact writes on its own, and must give the library's text byte for byte.
TEST(JsonWrite, CompactTextIsTheLibrarysByteForByte) {
    // Collects the control characters 0 to 0x1F. As a std::string it carries the NUL at its start
    // along.
    std::string controls;
    for (char c = 0; c < 0x20; ++c)
        controls += c;
    const double inf = std::numeric_limits<double>::infinity();
    // The values cover the places where a writer of its own could drift from the library: escapes,
    // broken UTF-8, the notation of doubles, integer bounds and binary data. JSON has no infinity
    // or NaN, and the library writes them as null.
    const Value values[] = {
        Value(controls + "\"\\/\x7F"),
        Value("Höchstleistung – 🎮"),
        // ill-formed bytes are replaced as the library replaces them
        Value("a\xC3"),
        Value("\xC3\x28z"),
        Value("\xC0\x80"),
        Value("\xE2\x82"),
        Value("\xED\xA0\x80"),
        Value("\xF4\x90\x80\x80"),
        Value("\xFF\xFE"),
        Value("x\x80y\xE0\xA0"),
        Value::array({0.0,
                      -0.0,
                      1.0,
                      -1.0,
                      0.1,
                      1e15,
                      1e16,
                      1e17,
                      123456.789,
                      1e-4,
                      1e-5,
                      5e-324,
                      1e308,
                      std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::lowest(),
                      std::numeric_limits<double>::min(),
                      3600.2537081,
                      inf,
                      -inf,
                      std::numeric_limits<double>::quiet_NaN()}),
        Value::array({Value(std::numeric_limits<std::int64_t>::min()), Value(std::int64_t{-1}), Value(std::int64_t{0}),
                      Value(std::uint64_t{0}), Value(std::numeric_limits<std::uint64_t>::max())}),
        Value::array({true, false, nullptr, Value::array(), Value::object(), Value::array({Value::array()})}),
        Value{{"z", 1}, {"a\"\n", {{"x", Value::array({1, "2", 3.5})}}}, {"", nullptr}, {"ä", Value::object()}},
        Value::binary({1, 2, 3}),
        Value{{"bytes", Value::binary({1, 2}, 7)}},
    };
    for (const auto& value : values)
        EXPECT_EQ(write_compact(value), library_text(value));
}

TEST(JsonRead, WholeNumbersWithExactRanges) {
    struct Case {
        const char* text;
        bool u32_ok, i32_ok, u64_ok, i64_ok;
    };
    // Each bound stands next to the first value beyond it: 4294967295 fits u32 and 4294967296 does
    // not, and -2147483648 fits i32 while -2147483649 does not. 1.0 and 1e2 are refused by every
    // type because their kind is floating.
    const Case cases[] = {
        {"0", true, true, true, true},
        {"4294967295", true, false, true, true},
        {"4294967296", false, false, true, true},
        {"2147483647", true, true, true, true},
        {"2147483648", true, false, true, true},
        {"-1", false, true, false, true},
        {"-2147483648", false, true, false, true},
        {"-2147483649", false, false, false, true},
        {"18446744073709551615", false, false, true, false},
        {"1.0", false, false, false, false},
        {"1e2", false, false, false, false},
        {"\"5\"", false, false, false, false},
        {"true", false, false, false, false},
    };
    for (const auto& c : cases) {
        Value v = must(parse(c.text));
        std::uint32_t u32 = 0;
        std::int32_t i32 = 0;
        std::uint64_t u64 = 0;
        std::int64_t i64 = 0;
        EXPECT_EQ(read_json(v, u32).has_value(), c.u32_ok) << c.text;
        EXPECT_EQ(read_json(v, i32).has_value(), c.i32_ok) << c.text;
        EXPECT_EQ(read_json(v, u64).has_value(), c.u64_ok) << c.text;
        EXPECT_EQ(read_json(v, i64).has_value(), c.i64_ok) << c.text;
    }
    std::uint32_t value = 0;
    // The two failures read differently: 14.5 is the wrong type for a whole number, while -1 has
    // the right type and a value out of range.
    EXPECT_EQ(error_text(read_json(must(parse("14.5")), value)),
              "Daten sind nicht lesbar: invalid type: floating point `14.5`, expected u32");
    EXPECT_EQ(error_text(read_json(must(parse("-1")), value)),
              "Daten sind nicht lesbar: invalid value: integer `-1`, expected u32");
}

// A small record with every kind of field, declared once for reading and writing.
struct Sample {
    std::string name;
    // A default other than 0 shows whether an absent field keeps what the struct was built with.
    std::uint32_t count = 7;
    std::optional<std::string> hint;
    std::vector<std::string> tags;
    std::map<std::string, std::int64_t> scores;
};

// One list serves both directions: Self is a mutable or a const Sample, and the callback reads
// into or writes from each member. The order of the calls sets the order of the output and the
// positions in the array form. Only "name" has to be present.
template <class Self, class F> void sample_fields(Self& s, F&& field) {
    field("name", s.name, Need::required);
    field("count", s.count);
    field("hint", s.hint);
    field("tags", s.tags);
    field("scores", s.scores);
}

Result<Sample> read_sample(std::string_view text, RecordRules rules) {
    Sample s;
    // A parse error returns here, so the record rules are applied only to text that is valid JSON.
    auto value = TRY(parse(text));
    TRY(read_record(value, rules, [&](auto& f) { sample_fields(s, f); }));
    return s;
}

// The two rule sets differ in both respects, unknown keys and array form, so a test picks the one
// whose answer it needs.
const RecordRules kLenient{.name = "Sample", .unknown = UnknownKeys::skip, .array = ArrayForm::allowed};
const RecordRules kStrict{.name = "Sample", .unknown = UnknownKeys::refuse, .array = ArrayForm::refused};

TEST(JsonRecord, DefaultsRequiredAndOptionalFields) {
    Sample s = must(read_sample(R"({"name":"x"})", kStrict));
    EXPECT_EQ(s.name, "x");
    EXPECT_EQ(s.count, 7u);
    EXPECT_FALSE(s.hint.has_value());

    // An explicit null counts as no hint, the same as leaving the key out.
    s = must(read_sample(R"({"name":"x","hint":null,"count":3})", kStrict));
    EXPECT_FALSE(s.hint.has_value());
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(must(read_sample(R"({"name":"x","hint":"h"})", kStrict)).hint, "h");

    EXPECT_EQ(error_text(read_sample(R"({"count":1})", kStrict)), "Daten sind nicht lesbar: missing field `name`");
}

TEST(JsonRecord, UnknownKeysSkippedOrRefused) {
    EXPECT_TRUE(read_sample(R"({"name":"x","other":[1,{}]})", kLenient).has_value());
    EXPECT_EQ(error_text(read_sample(R"({"name":"x","other":1})", kStrict)),
              "Daten sind nicht lesbar: unknown field `other`");
}

TEST(JsonRecord, ErrorsNameTheField) {
    // The path in front of the message is built from field name and position, so the 2 at index 1
    // is reported as tags[1]. For the map below, the key takes the place of the index.
    EXPECT_EQ(error_text(read_sample(R"({"name":"x","tags":["a",2]})", kStrict)),
              "Daten sind nicht lesbar: tags[1]: invalid type: integer `2`, expected a string");
    EXPECT_EQ(error_text(read_sample(R"({"name":"x","scores":{"a":1.5}})", kStrict)),
              "Daten sind nicht lesbar: scores.a: invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(error_text(read_sample(R"("x")", kStrict)),
              "Daten sind nicht lesbar: invalid type: string \"x\", expected struct Sample");
}

TEST(JsonRecord, ErrorTextsForValuesBuiltInCodeAreValidUtf8) {
    // keys that never went through the reader may hold any bytes
    Value unknown = Value::object();
    // The parser would refuse this key, so the value is built by hand. The error text must still
    // come out as valid UTF-8, with the bad byte replaced.
    unknown["\xFF"] = 1;
    EXPECT_EQ(error_text(read_record(unknown, kStrict, [](auto&) {})),
              "Daten sind nicht lesbar: unknown field `\xEF\xBF\xBD`");

    std::map<std::string, std::int64_t> scores;
    Value bad_score = Value::object();
    bad_score["\xC3"] = 1.5;
    EXPECT_EQ(error_text(read_json(bad_score, scores)),
              "Daten sind nicht lesbar: \xEF\xBF\xBD: invalid type: floating point `1.5`, expected i64");
}

TEST(JsonRecord, ArrayFormInFieldOrder) {
    // Elements go to the fields by position: "x" to name and 2 to count. The fields after them are
    // left at their defaults.
    Sample s = must(read_sample(R"(["x", 2])", kLenient));
    EXPECT_EQ(s.name, "x");
    EXPECT_EQ(s.count, 2u);
    EXPECT_TRUE(s.tags.empty());
    EXPECT_EQ(error_text(read_sample(R"([])", kLenient)), "Daten sind nicht lesbar: missing field `name`");
    // The struct has five fields, so a sixth element has no place to go and is refused even under
    // the lenient rules.
    EXPECT_FALSE(read_sample(R"(["x",1,null,[],{},6])", kLenient).has_value());
    // The same form with a valid name fails under the strict rules, which refuse arrays as such.
    EXPECT_FALSE(read_sample(R"(["x"])", kStrict).has_value());
}

TEST(JsonRecord, WritesFieldsInDeclarationOrder) {
    // The scores are listed as b, a but come out as a, b, because std::map sorts its keys. The
    // fields of the record keep their declared order, and the empty hint is written as null and
    // not left out.
    Sample s{.name = "n", .count = 1, .hint = std::nullopt, .tags = {"t"}, .scores = {{"b", -1}, {"a", 2}}};
    EXPECT_EQ(write_compact(write_record([&](auto& f) { sample_fields(s, f); })),
              R"({"name":"n","count":1,"hint":null,"tags":["t"],"scores":{"a":2,"b":-1}})");
}

} // namespace
} // namespace pelvaro::base::json
