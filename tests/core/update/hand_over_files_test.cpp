/*
 * Tests the two files that pass through the updates folder: outcome.json, which take_outcome reads
 * and removes, and healthy, which write_healthy_marker fills with a token. The fixture gives each
 * test a temporary folder of its own, so what one step leaves on disk is seen by the later steps
 * of the same test and by no other test. Most checks therefore come in pairs: the returned value,
 * and then what is left on disk.
 */
#include "core/update/hand_over.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::update {
namespace {

namespace fs = std::filesystem;
using test::error_text;
using test::read_file;
using test::write_file;

class UpdatesFolderTest : public ::testing::Test {
protected:
    // Members are initialised before SetUp runs, so the path is ready here. The folder has to be
    // made in advance because write_healthy_marker fails when it is missing.
    void SetUp() override { fs::create_directories(updates); }
    fs::path outcome_file() const { return updates / "outcome.json"; }

    test::TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in declaration
    // order.
    fs::path updates = dir / "updates";
};

constexpr const char* kOutcome =
    R"({"ok":true,"from":"0.11.0","to":"0.12.0","at":"2026-12-20T14:05:33+01:00","message":"Version 0.12.0 ist installiert."})";

TEST_F(UpdatesFolderTest, TakesTheOutcomeOnce) {
    write_file(outcome_file(), kOutcome);
    auto first = take_outcome(updates);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (Outcome{.ok = true,
                               .from = "0.11.0",
                               .to = "0.12.0",
                               .at = "2026-12-20T14:05:33+01:00",
                               .message = "Version 0.12.0 ist installiert."}));
    EXPECT_FALSE(fs::exists(outcome_file()));
    EXPECT_EQ(take_outcome(updates), std::nullopt) << "the second start finds none";
}

TEST_F(UpdatesFolderTest, DeletesAnOutcomeThatDoesNotParse) {
    struct Case {
        const char* content;
        bool parsed;
    };
    // The refused texts are an empty object, no text, no JSON, a number where a boolean belongs, a
    // missing message and a repeated key. The last one parses although it has an additional key,
    // so unknown keys do no harm.
    const Case cases[] = {
        {"{}", false},
        {"", false},
        {"not json", false},
        {R"({"ok":1,"from":"a","to":"b","at":"c","message":"d"})", false},
        {R"({"ok":true,"from":"a","to":"b","at":"c"})", false},
        {R"({"ok":true,"ok":false,"from":"a","to":"b","at":"c","message":"d"})", false},
        {R"({"ok":false,"from":"a","to":"b","at":"c","message":"d","extra":[1]})", true},
    };
    for (const auto& c : cases) {
        write_file(outcome_file(), c.content);
        EXPECT_EQ(take_outcome(updates).has_value(), c.parsed) << c.content;
        // Checked for the accepted text as well: the file goes whether or not it could be
        // understood, so a broken one is not met again at the next start.
        EXPECT_FALSE(fs::exists(outcome_file())) << c.content;
    }
}

TEST_F(UpdatesFolderTest, LeavesAnOutcomeThatCannotBeRead) {
    EXPECT_EQ(take_outcome(updates), std::nullopt) << "no file";
    EXPECT_EQ(take_outcome(dir / "missing"), std::nullopt) << "no folder";

    fs::create_directory(outcome_file()); // opens, but reading fails
    EXPECT_EQ(take_outcome(updates), std::nullopt);
    EXPECT_TRUE(fs::is_directory(outcome_file())) << "what could not be read is left alone";
}

TEST_F(UpdatesFolderTest, WritesTheHealthMark) {
    ASSERT_OK(write_healthy_marker(updates, "0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(read_file(updates / "healthy"), "0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_OK(write_healthy_marker(updates, "0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(read_file(updates / "healthy"), "0F8FAD5B-D9CB-469F-A165-70867728950E") << "written as it is, replaced";
    // Where the hyphens stand is not checked.
    ASSERT_OK(write_healthy_marker(updates, "------------------------------------"));
}

TEST_F(UpdatesFolderTest, RefusesABadTokenAndWritesNothing) {
    const std::string good = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The good token has 36 characters. The first two cases have 35 and 37, the next three keep 36
    // and differ in one character, so they fail on the character and not on the length; the last
    // is empty.
    for (std::string token : {good.substr(0, 35), good + "0", "g" + good.substr(1), " " + good.substr(1),
                              good.substr(0, 35) + "\n", std::string()}) {
        EXPECT_EQ(error_text(write_healthy_marker(updates, token)), "Ungültige Kennung.") << token;
        EXPECT_FALSE(fs::exists(updates / "healthy")) << token;
    }
}

TEST_F(UpdatesFolderTest, AMissingFolderIsAFileError) {
    auto result = write_healthy_marker(dir / "nowhere", "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(error_text(result), "Dateifehler: Das System kann die angegebene Datei nicht finden. (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the folder is not created";
}

} // namespace
} // namespace pelvaro::update
