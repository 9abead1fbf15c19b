/*
 * Pins down which texts parse_version accepts, how it splits them and how the results compare. The
 * ordering tests parse their versions too, so they depend on the parser working.
 */
#include "core/update/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_fixture.hpp"

namespace pelvaro::update {
namespace {

using test::error_text;
using test::must;

TEST(VersionTest, ParsesSemanticVersions) {
    auto v = must(parse_version("1.20.3-beta.2+build.07"));
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 20u);
    EXPECT_EQ(v.patch, 3u);
    EXPECT_EQ(v.pre_release, (std::vector<std::string>{"beta", "2"}));
    EXPECT_EQ(v.build, (std::vector<std::string>{"build", "07"})) << "build metadata may have leading zeros";
    // The largest unsigned 64-bit number still parses; the next one up is among the refused texts
    // below.
    EXPECT_EQ(must(parse_version("18446744073709551615.0.0")).major, 18446744073709551615u);
}

TEST(VersionTest, RefusesWhatIsNoSemanticVersion) {
    // A leading zero is refused in the three numbers and in a numeric pre-release part such as
    // \"01\", unlike in build metadata. The error quotes the text unchanged, spaces included.
    for (std::string text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3", "1.2.03",
                             "1.2.3-", "1.2.3-beta..1", "1.2.3-01", "1.2.3+", "1.2.3+a..b", "1.2.3-be_ta", "1.2.-3",
                             "18446744073709551616.0.0", "1.2.3-ä"}) {
        EXPECT_EQ(error_text(parse_version(text)), "„" + text + "“ ist keine gültige Versionsnummer.") << text;
    }
}

TEST(VersionTest, OrdersByPrecedence) {
    // The chain of the Semantic Versioning text, then numbers compared as numbers.
    const std::vector<std::string> ascending{
        "0.9.9",      "0.10.0",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
        "1.0.1",      "1.1.0",        "2.0.0",         "10.0.0"};
    // Compares the 13 neighbouring pairs of the 14 versions, each in both directions.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto lower = must(parse_version(ascending[i]));
        auto higher = must(parse_version(ascending[i + 1]));
        EXPECT_LT(lower, higher) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(higher, lower) << ascending[i + 1] << " > " << ascending[i];
    }
}

TEST(VersionTest, BuildMetadataOrdersVersionsOfEqualPrecedence) {
    auto plain = must(parse_version("1.0.0"));
    auto build1 = must(parse_version("1.0.0+1"));
    auto build2 = must(parse_version("1.0.0+2"));
    auto build10 = must(parse_version("1.0.0+10"));
    // Equal to build 1 by value but not by text, so the order needs a tie-break to keep the two
    // apart.
    auto build01 = must(parse_version("1.0.0+01"));
    EXPECT_LT(plain, build1);
    EXPECT_LT(build2, build10) << "numeric identifiers by value";
    EXPECT_NE(build1, build01);
    EXPECT_NE(build1 <=> build01, std::strong_ordering::equal) << "different texts never compare equal";
    EXPECT_LT(build1, must(parse_version("1.0.1-alpha"))) << "build metadata never outranks precedence";
    EXPECT_EQ(must(parse_version("1.0.0+x.7")) <=> must(parse_version("1.0.0+x.7")), std::strong_ordering::equal);
}

} // namespace
} // namespace pelvaro::update
