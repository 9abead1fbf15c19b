/*
 * Checks the way of a profile through a share file: writing, previewing, importing and copying. A
 * preview parses the text, checks it, fills in defaults, collects warnings and compares each
 * profile with the stored ones. An import takes the same text with one decision for each profile
 * and stores the outcome. The tests share a few builders for profiles and JSON, and most of them
 * compare exact messages, so a changed wording or a changed order of checks shows up here.
 */
#include "core/engine/share_file.hpp"

#include <gtest/gtest.h>

#include "core/engine/profile_store.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using test::error_text;
using test::must;

// Builds a profile whose entries each meet a different warning rule: an enabled and a disabled
// measure, an unknown program to close, a known one, an optional one with a path, and wsl.
Profile sample(std::string name) {
    auto p = new_default_profile(name, "Beschreibung", "moon", "#112233", "custom");
    p.priority = 3;
    p.games = {{"Spiel", "spiel.exe"}};
    p.measures = {{"power.plan", true}, {"gpu.hags", true}, {"svc.search", false}};
    p.programs = {{"Tool", "tool.exe", std::nullopt, Behavior::close},
                  {"Discord", "Discord.exe", std::nullopt, Behavior::close},
                  {"Extra", "extra.exe", "Apps\\X", Behavior::optional},
                  {"WSL", "wsl", std::nullopt, Behavior::close}};
    return p;
}

// The profiles go in as raw JSON, so an empty text gives an empty list and several objects need
// commas between them. Version and format can be changed to provoke the header errors.
std::string share_text(const std::string& profiles_json, int version = 1, const char* format = "pelvaro") {
    return fmt::format(R"({{"format":"{}","version":{},"profiles":[{}]}})", format, version, profiles_json);
}

// The spaces around the name and the "auto" mode are deliberate: previews have to trim the one and
// lower the other to asking. It has no icon or color.
const char* kShared = R"({"name":" Test ","description":"","kind":"gaming","priority":0,"games":[],"measures":[],)"
                      R"("programs":[],"auto":"auto","restoreOnExit":true,"restartPrograms":true})";

Profile named_profile(std::string name) {
    return new_default_profile(name, "", "bolt", "#8B5CF6", "gaming");
}

class ShareFile : public test::StoreTest {};

TEST_F(ShareFile, WritesThePrettyForm) {
    auto p = sample("Export");
    // Cut to one program and one measure to keep the expected text short.
    p.programs.resize(1);
    p.measures.resize(1);
    p.games.clear();
    // With false, icon and color are left out. The program has no path, and no member is written
    // for it, not even a null.
    EXPECT_EQ(must(write_share_file({p}, false)), R"({
  "format": "pelvaro",
  "version": 1,
  "profiles": [
    {
      "name": "Export",
      "description": "Beschreibung",
      "kind": "custom",
      "priority": 3,
      "games": [],
      "measures": [
        {
          "id": "power.plan",
          "enabled": true
        }
      ],
      "programs": [
        {
          "name": "Tool",
          "exe": "tool.exe",
          "behavior": "close"
        }
      ],
      "auto": "ask",
      "restoreOnExit": true,
      "restartPrograms": true
    }
  ]
})");
    // With true, icon and color are written next to each other, in this order.
    EXPECT_NE(must(write_share_file({p}, true)).find("\"icon\": \"moon\",\n      \"color\": \"#112233\""),
              std::string::npos);
    EXPECT_EQ(error_text(write_share_file({}, true)), "Es ist kein Profil ausgewählt.");
}

TEST_F(ShareFile, RoundTripWithWarningsAndDefaults) {
    auto text = must(write_share_file({sample("Runde")}, false));
    // The preview needs the database to look for stored namesakes; here there are none, so
    // existing stays empty.
    auto previews = must(preview_share_file(*db, text));
    ASSERT_EQ(previews.size(), 1u);
    const auto& p = previews[0];
    // The file was written without icon and color, so the sample's "moon" and "#112233" are lost
    // and defaults take their place.
    EXPECT_EQ(p.profile.icon, "gamepad");
    EXPECT_EQ(p.profile.color, "#8B5CF6");
    // All four programs survive the round trip, including the optional one's path.
    EXPECT_EQ(p.profile.programs, sample("x").programs);
    EXPECT_FALSE(p.existing);
    EXPECT_FALSE(p.identical);
    EXPECT_EQ(p.warnings, (std::vector<std::string>{"Schließt das unbekannte Programm tool.exe.",
                                                    "Maßnahme „gpu.hags“ braucht beim Aktivieren Adminrechte."}))
        << "Discord is known, wsl and optional rules give no warning, a disabled admin measure neither";
    // The first 39 characters end just inside the profile object, so this checks the outer shape
    // only.
    EXPECT_EQ(base::json::write_compact(write_json(ImportReview{"c", previews})).substr(0, 39),
              R"({"content":"c","previews":[{"profile":{)");
}

TEST_F(ShareFile, AutoBecomesAskWithItsWarningFirst) {
    // The file asks for automatic activation, but a shared profile must not start by itself, so
    // the preview lowers it to asking and says so.
    auto p = must(preview_share_file(*db, share_text(kShared)))[0];
    EXPECT_EQ(p.profile.auto_mode, AutoMode::ask);
    EXPECT_EQ(p.profile.name, "Test");
    ASSERT_FALSE(p.warnings.empty());
    EXPECT_EQ(p.warnings[0], "Automatische Aktivierung wurde auf „Nachfragen“ gesetzt.");
}

TEST_F(ShareFile, FileChecksInOrder) {
    std::string profiles101;
    // Joins 101 profiles with commas, none before the first, to get one more than the limit of
    // 100.
    for (int i = 0; i < 101; ++i)
        profiles101 += (i ? "," : "") + std::string(kShared);
    struct Case {
        std::string text;
        const char* message;
    };
    // Some cases show which check comes first. Version 1.0 with an empty list reports the wrong
    // type, not the missing profiles, so types are checked before the count. Errors in the
    // structure name a place such as profiles[0], while an unknown kind is found later and names
    // the profile.
    const Case cases[] = {
        {share_text(kShared, 2), "Formatversion 2 wird nicht unterstützt."},
        {share_text(kShared, 1, "other"), "Die Datei ist kein Pelvaro-Profil."},
        {share_text(""), "Die Datei muss 1 bis 100 Profile enthalten."},
        {share_text(profiles101), "Die Datei muss 1 bis 100 Profile enthalten."},
        {R"({"format":"pelvaro","version":1.0,"profiles":[]})",
         "Die Datei ist kein gültiges Pelvaro-Profil (version: invalid type: floating point `1.0`, expected i32)."},
        {R"({"format":"pelvaro","version":1,"profiles":[],"x":1})",
         "Die Datei ist kein gültiges Pelvaro-Profil (unknown field `x`)."},
        {share_text(R"({"name":"A","kind":"gaming","priority":0,"games":[],"measures":[],"programs":[],)"
                    R"("auto":"ask","restoreOnExit":true,"restartPrograms":true})"),
         "Die Datei ist kein gültiges Pelvaro-Profil (profiles[0]: missing field `description`)."},
        {share_text(R"({"name":"A","description":"","kind":"gaming","priority":0,"games":[],"measures":[],)"
                    R"("programs":[],"auto":"ask","restoreOnExit":true,"restartPrograms":true,"id":"x"})"),
         "Die Datei ist kein gültiges Pelvaro-Profil (profiles[0]: unknown field `id`)."},
        {share_text(R"({"name":"A","description":"","kind":"nope","priority":0,"games":[],"measures":[],)"
                    R"("programs":[],"auto":"ask","restoreOnExit":true,"restartPrograms":true})"),
         "Profil „A“: Unbekannter Profiltyp."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(preview_share_file(*db, c.text)), c.message) << c.text.substr(0, 80);
}

TEST_F(ShareFile, SizeLimitAndByteOrderMarks) {
    auto text = share_text(kShared);
    // Trailing spaces are valid in JSON, so the text can be filled up to exactly the limit and
    // still be read. One more space is too much.
    std::string exact = text + std::string(kShareFileMaxBytes - text.size(), ' ');
    ASSERT_EQ(exact.size(), kShareFileMaxBytes);
    EXPECT_TRUE(preview_share_file(*db, exact));
    EXPECT_EQ(error_text(preview_share_file(*db, exact + " ")),
              "Die Datei ist größer als 1 MB und wird nicht gelesen.");
    // Two UTF-8 byte order marks in a row are skipped, not just one.
    EXPECT_TRUE(preview_share_file(*db, "\xEF\xBB\xBF\xEF\xBB\xBF" + text));
}

TEST_F(ShareFile, ExistingAndIdentical) {
    auto stored = must(store_profile(*db, sample("Gleich"), false));
    // The name differs from "Gleich" in case and outer spaces, yet it is matched to the stored
    // profile. The changed description and icon do not stop it from counting as identical.
    auto same = sample("  GLEICH ");
    same.description = "anders";
    same.icon = "bolt";
    auto previews = must(preview_share_file(*db, must(write_share_file({same}, true))));
    EXPECT_EQ(previews[0].existing, stored.id);
    EXPECT_TRUE(previews[0].identical);

    // Unlike the profile name, a game's exe is compared with its case, so "SPIEL.exe" is enough to
    // make the profile differ.
    same.games = {{"Spiel", "SPIEL.exe"}};
    EXPECT_FALSE(must(preview_share_file(*db, must(write_share_file({same}, true))))[0].identical);
}

TEST_F(ShareFile, ImportSkipReplaceCopy) {
    auto stored = must(store_profile(*db, sample("Test"), false));
    auto text = share_text(std::string(kShared) + "," +
                           R"({"name":"Neu","description":"","kind":"gaming","priority":0,"games":[],"measures":[],)"
                           R"("programs":[],"auto":"ask","restoreOnExit":true,"restartPrograms":true})");

    // One decision for two profiles is refused before anything is written, so no partial import is
    // left behind.
    EXPECT_EQ(error_text(import_share_file(*db, text, {Conflict::copy})),
              "Für jedes Profil muss eine Entscheidung vorliegen.");
    EXPECT_EQ(must(load_profiles(*db)).size(), 1u) << "nothing stored";

    // Decisions belong to the profiles by position. "Test" is taken and gets a suffix, while "Neu"
    // is free.
    auto copied = must(import_share_file(*db, text, {Conflict::copy, Conflict::copy}));
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].name, "Test (Import)");
    EXPECT_EQ(copied[1].name, "Neu") << "copy without a stored namesake keeps its name";

    // Replacing keeps the stored id and creation time but takes the content from the file, so the
    // sample's four programs are gone. The skipped profile is not returned. The count stays at
    // three: the original, its import copy and "Neu".
    auto replaced = must(import_share_file(*db, text, {Conflict::replace, Conflict::skip}));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].id, stored.id);
    EXPECT_EQ(replaced[0].created_at, stored.created_at);
    EXPECT_TRUE(replaced[0].programs.empty());
    EXPECT_EQ(must(load_profiles(*db)).size(), 3u);
}

TEST_F(ShareFile, CopiesGetFreeNames) {
    auto stored = must(store_profile(*db, sample("Test"), false));
    // The second copy finds "Test (Kopie)" taken by the first and counts on from 2.
    EXPECT_EQ(must(copy_profile(*db, stored.id)).name, "Test (Kopie)");
    EXPECT_EQ(must(copy_profile(*db, stored.id)).name, "Test (Kopie 2)");
    EXPECT_EQ(error_text(copy_profile(*db, "nope")), "Das Profil wurde nicht gefunden.");

    // Taken names are compared without regard to case, so "TEST (KOPIE)" blocks "Test (Kopie)".
    std::vector<Profile> taken{named_profile("TEST (KOPIE)")};
    EXPECT_EQ(unique_profile_name(taken, "Test", "Kopie"), "Test (Kopie 2)");
    std::string long_name;
    for (int i = 0; i < 50; ++i)
        long_name += "ä";
    // Each "ä" takes two bytes in UTF-8, so 45 characters are 90 bytes. A cut at 45 bytes would
    // split a letter in half.
    auto name = unique_profile_name({}, long_name, "Kopie");
    EXPECT_EQ(name, long_name.substr(0, 90) + " (Kopie)") << "cut to 45 characters, not bytes";

    auto automatic = sample("Auto");
    automatic.auto_mode = AutoMode::auto_;
    auto auto_stored = must(store_profile(*db, automatic, true));
    // A copy of an automatic profile only asks, so the two never both start by themselves.
    EXPECT_EQ(must(copy_profile(*db, auto_stored.id)).auto_mode, AutoMode::ask);
}

} // namespace
} // namespace pelvaro::engine
