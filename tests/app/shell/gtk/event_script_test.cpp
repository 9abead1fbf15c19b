/*
 * Checks how text is turned into JavaScript for a page. js_string_literal makes a quoted ASCII
 * literal from bytes, and event_script puts an event name and its payload into a function call as
 * two such literals. One test fixes exact spellings, one parses literals back, and one fixes the
 * whole script.
 */
#include "app/shell/gtk/event_script.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/json.hpp"

namespace pelvaro::app {
namespace {

TEST(JsStringLiteral, EscapesEverythingThatCouldEndOrBreakTheLiteral) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"line\nfeed\r\t", R"("line\u000afeed\u000d\u0009")"},
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"}, // line breaks inside JavaScript literals
        {"</script><!--", R"("</script><!--")"},
        {"Größe", R"("Gr\u00f6\u00dfe")"},
        {"\xF0\x9F\x8E\xAE", R"("\ud83c\udfae")"}, // beyond the BMP: a surrogate pair
        {"\x7F", R"("\u007f")"},
        {"a\xFF"
         "b",
         R"("a\ufffdb")"},                           // not UTF-8
        {"\xC0\xAF", R"("\ufffd\ufffd")"},           // overlong "/"
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"}, // a lone surrogate
        {"\xE2\x80", R"("\ufffd\ufffd")"},           // cut short
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(js_string_literal(text), literal) << testing::PrintToString(std::string(text));
}

TEST(JsStringLiteral, ReadsBackAsTheSameTextAndIsPureAscii) {
    const std::string texts[] = {
        R"({"name":"\"); alert(1); (\"","x":"\u2028"})",
        "Profil „Schnell“ \xE2\x80\xA8 aktiv \xF0\x9F\x8E\xAE",
        std::string("nul\0inside", 10),
    };
    for (const std::string& text : texts) {
        const std::string literal = js_string_literal(text);
        // Bytes from 0x80 up fail this check whether char is signed (negative) or unsigned (above
        // 0x7F).
        EXPECT_TRUE(std::ranges::all_of(literal, [](char c) { return c >= 0x20 && c < 0x7F; })) << literal;
        // A JavaScript string literal of this shape is a JSON string too.
        auto back = base::json::parse(literal);
        ASSERT_TRUE(back.has_value()) << literal;
        EXPECT_EQ(back->get<std::string>(), text);
    }
}

TEST(EventScript, CallsThePagesFunctionWithNameAndPayloadText) {
    // The payload travels as text, not as an object, so its JSON is escaped once more: \" inside
    // it becomes \\\" in the script. A page that has not defined the function ignores the event.
    EXPECT_EQ(
        event_script("settings-changed", R"({"theme":"a\"b"})"),
        R"JS((() => { const f = window.__PELVARO_EVENT__; if (typeof f === "function") f("settings-changed", "{\"theme\":\"a\\\"b\"}"); })();)JS");
}

} // namespace
} // namespace pelvaro::app
