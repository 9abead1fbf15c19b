/*
 * Pins the results of the text helpers for literal UTF-8 input, ill-formed bytes included. The
 * tests share no state and check casing, trimming, counting, decoding and shortening one by one.
 * Counting and shortening use the same unit: an ill-formed sequence is one character.
 */
#include "core/base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelvaro::base {
namespace {

TEST(Text, UnicodeCasing) {
    EXPECT_EQ(to_lower("ÄÖÜ Straße ΣΑΣ"), "äöü straße σας"); // final sigma
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_EQ(to_lower("İ"), "i\xCC\x87"); // no Turkish locale
    EXPECT_EQ(ascii_lower("ÄBC"), "Äbc");
    EXPECT_TRUE(ascii_equal_ignore_case("Game.EXE", "game.exe"));
    // The ASCII variants leave bytes outside ASCII as they are, so Ä and ä stay different here.
    EXPECT_FALSE(ascii_equal_ignore_case("Ä.exe", "ä.exe"));
}

TEST(Text, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim(" \t\n a b \r"), "a b");
    EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");     // no-break space, ideographic space
    EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx"); // zero-width space is not White_Space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(Text, CountsScalarValues) {
    EXPECT_EQ(scalar_count(""), 0u);
    EXPECT_EQ(scalar_count("äöü"), 3u);
    EXPECT_EQ(scalar_count("\xF0\x9F\x8E\xAE"), 1u); // outside the BMP: one, not two
    // The literal is split because b is a hex digit and would be taken into the \xFF escape.
    EXPECT_EQ(scalar_count("a\xFF"
                           "b"),
              3u);
}

TEST(Text, LossyDecoding) {
    EXPECT_EQ(utf8_lossy("ok ä"), "ok ä");
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // a truncated sequence is one replacement, the byte after it survives
    EXPECT_EQ(utf8_lossy("\xE2\x82"
                         "x"),
              "\xEF\xBF\xBD"
              "x");
    // No part of ED A0 80 starts a well-formed sequence, so it gives three replacements, unlike
    // the truncated E2 82 above.
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_TRUE(is_valid_utf8("ä€🎮"));
    // C0 AF is an overlong form of the slash, which UTF-8 forbids.
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
}

// The ellipsis counts towards max: "abcd" cut to 3 keeps two characters and the ellipsis, and 0
// leaves no room even for that.
TEST(Text, ShortensToWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string shortened;
    };
    const std::vector<Case> cases{
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "ab…"},
        {"äöüß", 4, "äöüß"},
        {"äöüß", 3, "äö…"},
        {"a🎮🎮🎮", 3, "a🎮…"},
        // an ill-formed sequence is one character and stays whole
        {"\xE2\x82\xE2\x82\xE2\x82", 3, "\xE2\x82\xE2\x82\xE2\x82"},
        {"\xE2\x82\xE2\x82\xE2\x82x", 3, "\xE2\x82\xE2\x82…"},
        {"abc", 1, "…"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shorten_text(c.text, c.max), c.shortened) << c.text << " " << c.max;
    // Without a max the default applies, and the ellipsis is within kQuotedChars.
    EXPECT_EQ(scalar_count(shorten_text(std::string(10 * 1024 * 1024, 'x'))), kQuotedChars);
}

} // namespace
} // namespace pelvaro::base
