#include "app/files/file_name.hpp"

#include <gtest/gtest.h>

namespace pelvaro::app {
namespace {

TEST(SanitizeFileName, KeepsLettersDigitsAndSafeMarks) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"Valorant: Wettkampf/Ranked", "Valorant_ Wettkampf_Ranked"},
        {"Größte Übung-3_ä", "Größte Übung-3_ä"},
        {"  Rand  ", "Rand"},
        {"a\\b*c?d\"e<f>g|h.i", "a_b_c_d_e_f_g_h_i"},
        {"Tab\there", "Tab_here"}, // only the plain space stays a space
        {"日本語 ٣", "日本語 ٣"},  // letters and digits of any script
        {"Ⅻ²", "Ⅻ²"},              // letter and other numbers count as digits
        {"😀 Spaß", "_ Spaß"},      // one replacement per character, not per byte
        {"   ", ""},
        {"", ""},
        {"\xff"
         "ab",
         "_ab"}, // a broken byte is no letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_file_name(c.name), c.expected) << c.name;
    }
}

TEST(SanitizeFileName, KeepsTheFirstSixtyCharacters) {
    std::string seventy;
    for (int i = 0; i < 70; ++i)
        seventy += (i < 60 ? "ä" : "x");
    std::string sixty;
    for (int i = 0; i < 60; ++i)
        sixty += "ä";
    EXPECT_EQ(sanitize_file_name(seventy), sixty);

    // Trimmed before it is cut: leading spaces take no room.
    EXPECT_EQ(sanitize_file_name("   " + std::string(61, 'a')), std::string(60, 'a'));
    // Cut after trimming: an inner space at the cut stays.
    EXPECT_EQ(sanitize_file_name(std::string(59, 'a') + " b"), std::string(59, 'a') + " ");
}

} // namespace
} // namespace pelvaro::app
