/*
 * Checks the three things a profile goes through apart from the database: reading and writing its
 * JSON, validation, and the fingerprint that ties consent to its content. The tests start from a
 * minimal valid profile, change one detail and compare the outcome. Reading judges only shape and
 * types, while validate_profile judges the values, so a text can be readable and still be an
 * invalid profile. Error texts and the compact JSON are compared literally, which makes a change
 * of wording or key order show up here.
 */
#include "core/engine/profile.hpp"

#include <gtest/gtest.h>

#include "core/base/text.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using base::json::parse;
using test::error_text;
using test::must;

// For texts that have to be readable; tests that expect a refusal call profile_from_text
// themselves.
Profile read(std::string_view text) {
    return must(profile_from_text(text));
}

// Holds exactly the four required keys, so whatever else a profile read from it contains is a
// default.
const char* kMinimal = R"({"name":"P","icon":"bolt","color":"#8B5CF6","kind":"gaming"})";

Profile valid_profile() {
    return read(kMinimal);
}

TEST(ProfileJson, MissingKeysTakeTheirDefaults) {
    Profile p = read(kMinimal);
    EXPECT_EQ(p.id, "");
    EXPECT_EQ(p.description, "");
    EXPECT_EQ(p.priority, 0);
    EXPECT_TRUE(p.games.empty() && p.measures.empty() && p.programs.empty());
    EXPECT_EQ(p.auto_mode, AutoMode::ask);
    EXPECT_FALSE(p.auto_consent);
    EXPECT_TRUE(p.restore_on_exit);
    EXPECT_TRUE(p.restart_programs);
    EXPECT_EQ(p.created_at, "");

    // Starts from the full text each time and takes out one key, so exactly one is missing and the
    // message must name it, as in "missing field `icon`".
    for (const char* key : {"name", "icon", "color", "kind"}) {
        auto value = must(parse(kMinimal));
        value.erase(key);
        auto read = profile_from_json(value);
        EXPECT_EQ(error_text(read), fmt::format("Daten sind nicht lesbar: missing field `{}`", key));
    }
}

TEST(ProfileJson, StrictInsideLenientOutside) {
    // An unknown key beside the known ones is ignored, whatever its value. Inside an entry of a
    // list the same thing is an error, as the first case below shows.
    EXPECT_TRUE(profile_from_text(R"({"name":"P","icon":"bolt","color":"#8B5CF6","kind":"gaming","extra":[1]})"));
    // `part` is spliced into an otherwise valid profile, and `error` is the piece of the message
    // that must appear, including the path to the faulty place.
    struct Case {
        const char* part;
        const char* error;
    };
    const Case cases[] = {
        {R"("games":[{"name":"G","exe":"g.exe","x":1}])", "games[0]: unknown field `x`"},
        {R"("measures":[{"id":"power.plan"}])", "measures[0]: missing field `enabled`"},
        {R"("programs":[{"name":"A","exe":"a.exe","behavior":"run"}])", "programs[0].behavior: unknown variant"},
        {R"("programs":[{"name":"A","exe":"a.exe"}])", "programs[0]: missing field `behavior`"},
        {R"("auto":"always")", "auto: unknown variant `always`"},
        {R"("priority":1.0)", "priority: invalid type: floating point"},
        {R"("priority":2147483648)", "priority: invalid value: integer `2147483648`, expected i32"},
        {R"("description":null)", "description: invalid type: null"},
    };
    for (const auto& c : cases) {
        // The doubled braces stand for literal ones, and the single pair takes the part. With
        // "auto":"always" the text ends in ..."kind":"gaming","auto":"always"}.
        auto text = fmt::format(R"({{"name":"P","icon":"bolt","color":"#8B5CF6","kind":"gaming",{}}})", c.part);
        auto err = error_text(profile_from_text(text));
        EXPECT_NE(err.find(c.error), std::string::npos) << c.part << " → " << err;
    }
    // The lowest i32 is read, while 2147483648 above is one past the highest. Icon, color and kind
    // are nonsense here and pass, because reading does not look at their values.
    EXPECT_EQ(read(R"({"name":"P","icon":"b","color":"c","kind":"k","priority":-2147483648})").priority, -2147483648);
}

TEST(ProfileJson, HintAbsentOrNullIsNoHint) {
    // Three spellings of a hint: key absent, null, and a text. The first two give the same result,
    // so a reader need not tell them apart.
    auto p = read(R"({"name":"P","icon":"bolt","color":"#8B5CF6","kind":"gaming","autoConsent":null,"programs":[
        {"name":"A","exe":"a.exe","behavior":"close"},{"name":"B","exe":"b.exe","hint":null,"behavior":"keep"},
        {"name":"C","exe":"c.exe","hint":"Apps\\C_","behavior":"optional"}]})");
    EXPECT_FALSE(p.programs[0].hint);
    EXPECT_FALSE(p.programs[1].hint);
    EXPECT_EQ(p.programs[2].hint, "Apps\\C_");
    // A missing hint is left out when written, so null does not survive a round trip. The
    // profile's own autoConsent is different: it is written as null.
    EXPECT_EQ(base::json::write_compact(write_json(p.programs[1])), R"({"name":"B","exe":"b.exe","behavior":"keep"})");
}

TEST(ProfileJson, CompactFormIsByteExact) {
    Profile p = valid_profile();
    p.id = "id";
    // Covers what the writer escapes and what it leaves alone: tab, control character, quote and
    // backslash are escaped, while DEL, the umlaut and the slash stay as they are. The blank after
    // \x01 also ends the escape in C++; without it the "de" of "del" would be read as hex digits.
    p.name = "Tab\there \x01 del\x7F ä/ \"q\" \\";
    p.games = {{"Spiel", "spiel.exe"}};
    p.measures = {{"power.plan", false}};
    p.programs = {{"Discord", "Discord.exe", std::nullopt, Behavior::keep}};
    p.auto_mode = AutoMode::auto_;
    p.priority = -5;
    // Keys come in a fixed order, and empty texts and defaults are written out too.
    EXPECT_EQ(profile_text(p),
              "{\"id\":\"id\",\"name\":\"Tab\\there \\u0001 del\x7F ä/ \\\"q\\\" \\\\\",\"description\":\"\","
              "\"icon\":\"bolt\",\"color\":\"#8B5CF6\",\"kind\":\"gaming\",\"priority\":-5,"
              "\"games\":[{\"name\":\"Spiel\",\"exe\":\"spiel.exe\"}],\"measures\":[{\"id\":\"power.plan\","
              "\"enabled\":false}],\"programs\":[{\"name\":\"Discord\",\"exe\":\"Discord.exe\",\"behavior\":\"keep\"}],"
              "\"auto\":\"auto\",\"autoConsent\":null,\"restoreOnExit\":true,\"restartPrograms\":true,"
              "\"createdAt\":\"\",\"updatedAt\":\"\"}");
    EXPECT_EQ(read(profile_text(p)), p);
}

TEST(ValidateProfile, FirstFailureWins) {
    // `change` is a plain function pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* what;
        void (*change)(Profile&);
        const char* message; // nullptr: passes
    };
    // Thirty times "äa" is 60 characters but 90 bytes in UTF-8. Passing at 60 and failing at 61
    // shows that the limit counts characters, not bytes.
    const std::string umlauts60 = [] {
        std::string s;
        for (int i = 0; i < 30; ++i)
            s += "äa";
        return s;
    }();
    // Static because lambdas without captures can use such a variable but not an ordinary local
    // one.
    static std::string long_name;
    long_name = umlauts60;
    const Case cases[] = {
        {"60 characters with umlauts", [](Profile& p) { p.name = long_name; }, nullptr},
        {"61 characters", [](Profile& p) { p.name = long_name + "x"; },
         "Der Name muss 1 bis 60 Zeichen lang sein und darf keine Steuerzeichen enthalten."},
        {"blanks only", [](Profile& p) { p.name = "   "; },
         "Der Name muss 1 bis 60 Zeichen lang sein und darf keine Steuerzeichen enthalten."},
        {"a tab", [](Profile& p) { p.name = "a\tb"; },
         "Der Name muss 1 bis 60 Zeichen lang sein und darf keine Steuerzeichen enthalten."},
        {"a line feed", [](Profile& p) { p.name = "a\nb"; }, nullptr},
        {"description 1001", [](Profile& p) { p.description = std::string(1001, 'd'); },
         "Die Beschreibung muss 0 bis 1000 Zeichen lang sein und darf keine Steuerzeichen enthalten."},
        {"description 1000", [](Profile& p) { p.description = std::string(1000, 'd'); }, nullptr},
        {"icon", [](Profile& p) { p.icon = "Bolt"; }, "Unbekanntes Symbol."},
        {"kind before color",
         [](Profile& p) {
             // Both values are wrong and the message is about the kind, so the kind is checked
             // first.
             p.kind = "x";
             p.color = "x";
         },
         "Unbekannter Profiltyp."},
        {"lower-case color", [](Profile& p) { p.color = "#8b5cf6"; }, nullptr},
        {"six-byte color", [](Profile& p) { p.color = "#8B5CF"; },
         "Die Profilfarbe muss ein HEX-Wert wie #8B5CF6 sein."},
        {"color without #", [](Profile& p) { p.color = "88B5CF6"; },
         "Die Profilfarbe muss ein HEX-Wert wie #8B5CF6 sein."},
        {"color with G", [](Profile& p) { p.color = "#8B5CG6"; },
         "Die Profilfarbe muss ein HEX-Wert wie #8B5CF6 sein."},
        {"priority -100", [](Profile& p) { p.priority = -100; }, nullptr},
        {"priority 101", [](Profile& p) { p.priority = 101; }, "Die Priorität muss zwischen -100 und 100 liegen."},
        {"priority -101", [](Profile& p) { p.priority = -101; }, "Die Priorität muss zwischen -100 und 100 liegen."},
        {"51 games before a bad entry",
         [](Profile& p) {
             // These entries are also invalid by themselves, with an empty name and no .exe
             // ending. The count must be checked before the entries for this message to come out.
             for (int i = 0; i < 51; ++i)
                 p.games.push_back({"", "bad"});
         },
         "Das Profil enthält zu viele Einträge."},
        {"50 games",
         [](Profile& p) {
             // The number makes the file names differ; equal ones would be refused as duplicates
             // before the limit of 50 could be shown to pass.
             for (int i = 0; i < 50; ++i)
                 p.games.push_back({"G", fmt::format("g{}.exe", i)});
         },
         nullptr},
        {"201 measures",
         [](Profile& p) {
             // The same measure 201 times is also a duplicate, yet the count is reported, as with
             // the 101 equal programs below.
             p.measures.assign(201, MeasureRef{"power.plan", true});
         },
         "Das Profil enthält zu viele Einträge."},
        {"101 programs",
         [](Profile& p) {
             p.programs.assign(101, ProgramRule{"A", "a.exe", std::nullopt, Behavior::close});
         },
         "Das Profil enthält zu viele Einträge."},
        {"game name",
         [](Profile& p) {
             p.games = {{"", "g.exe"}};
         },
         "Der Spielname muss 1 bis 80 Zeichen lang sein und darf keine Steuerzeichen enthalten."},
        {"duplicate game",
         [](Profile& p) {
             // File names are compared without case. The message names the second entry in its own
             // spelling.
             p.games = {{"A", "Spiel.exe"}, {"B", "SPIEL.EXE"}};
         },
         "SPIEL.EXE ist doppelt zugeordnet."},
        {"EXE in capitals",
         [](Profile& p) {
             p.games = {{"A", "SPIEL.EXE"}};
         },
         nullptr},
        {"five bytes",
         [](Profile& p) {
             // The shortest name that passes: one letter plus the four bytes of ".exe". The next
             // case lacks that letter.
             p.games = {{"A", "a.exe"}};
         },
         nullptr},
        {".exe alone",
         [](Profile& p) {
             p.games = {{"A", ".exe"}};
         },
         "„.exe“ ist kein Programmname wie spiel.exe (ohne Pfad)."},
        {"full path",
         [](Profile& p) {
             p.games = {{"A", "C:\\Games\\a.exe"}};
         },
         "„C:\\Games\\a.exe“ ist kein Programmname wie spiel.exe (ohne Pfad)."},
        {"percent",
         [](Profile& p) {
             // Has the right ending and no path in it, so the percent sign alone is what gets it
             // refused.
             p.games = {{"A", "%a%.exe"}};
         },
         "„%a%.exe“ ist kein Programmname wie spiel.exe (ohne Pfad)."},
        {"no ending",
         [](Profile& p) {
             p.games = {{"A", "spiel"}};
         },
         "„spiel“ ist kein Programmname wie spiel.exe (ohne Pfad)."},
        {"autostart id",
         [](Profile& p) {
             // Validation knows a fixed form of measure ids; an id that names an autostart entry
             // is not accepted in a profile.
             p.measures = {{"autostart:user:Steam", true}};
         },
         "Unbekannte Maßnahme „autostart:user:Steam“."},
        {"duplicate measure",
         [](Profile& p) {
             // The id alone makes a duplicate, even if one entry is switched on and the other off.
             p.measures = {{"power.plan", true}, {"power.plan", false}};
         },
         "Maßnahme „power.plan“ ist doppelt enthalten."},
        {"wsl started",
         [](Profile& p) {
             // "wsl" is the one name accepted without .exe, but Behavior::start is refused for it.
             p.programs = {{"WSL", "wsl", std::nullopt, Behavior::start}};
         },
         "WSL kann nur geschlossen oder offen gelassen werden."},
        {"wsl kept",
         [](Profile& p) {
             p.programs = {{"WSL", "wsl", std::nullopt, Behavior::keep}};
         },
         nullptr},
        {"WSL in capitals",
         [](Profile& p) {
             // The special name is matched in lower case only. In capitals it falls under the
             // ordinary rule for program names and fails there.
             p.programs = {{"WSL", "WSL", std::nullopt, Behavior::close}};
         },
         "„WSL“ ist kein Programmname wie spiel.exe (ohne Pfad)."},
        {"hint of two bytes",
         [](Profile& p) {
             p.programs = {{"A", "a.exe", "ab", Behavior::close}};
         },
         "Der Pfadhinweis darf weder vollständige Pfade noch Benutzerordner enthalten."},
        {"empty hint",
         [](Profile& p) {
             // An empty hint is not the same as no hint: std::nullopt passes, an empty text is
             // refused.
             p.programs = {{"A", "a.exe", "", Behavior::close}};
         },
         "Der Pfadhinweis darf weder vollständige Pfade noch Benutzerordner enthalten."},
        {"hint with users",
         [](Profile& p) {
             // "users" is found in the middle of a word and in any case, not only as a whole
             // folder name.
             p.programs = {{"A", "a.exe", "MyUSERSfolder", Behavior::close}};
         },
         "Der Pfadhinweis darf weder vollständige Pfade noch Benutzerordner enthalten."},
        {"hint with ..",
         [](Profile& p) {
             p.programs = {{"A", "a.exe", "a\\..\\b", Behavior::close}};
         },
         "Der Pfadhinweis darf weder vollständige Pfade noch Benutzerordner enthalten."},
        {"hint with drive",
         [](Profile& p) {
             p.programs = {{"A", "a.exe", "C:\\x", Behavior::close}};
         },
         "Der Pfadhinweis darf weder vollständige Pfade noch Benutzerordner enthalten."},
        {"hint with backslashes",
         [](Profile& p) {
             // Single backslashes between folder names are fine; only the parts seen in the
             // refused cases above make a hint unacceptable.
             p.programs = {{"A", "a.exe", "Apps\\Claude_\\x", Behavior::close}};
         },
         nullptr},
        {"same exe twice",
         [](Profile& p) {
             p.programs = {{"A", "a.exe", std::nullopt, Behavior::close}, {"B", "A.EXE", std::nullopt, Behavior::keep}};
         },
         "A.EXE ist doppelt enthalten."},
        {"same exe with and without hint",
         [](Profile& p) {
             // Exe and hint together tell programs apart. The three entries share a.exe but have
             // no hint, Apps\A and Apps\B, so none repeats another.
             p.programs = {{"A", "a.exe", std::nullopt, Behavior::close},
                           {"B", "a.exe", "Apps\\A", Behavior::keep},
                           {"C", "a.exe", "Apps\\B", Behavior::keep}};
         },
         nullptr},
    };
    for (const auto& c : cases) {
        // A fresh profile for each case keeps one change from leaking into the next.
        Profile p = valid_profile();
        c.change(p);
        auto checked = validate_profile(p);
        if (c.message == nullptr) {
            EXPECT_TRUE(checked) << c.what << ": " << error_text(checked);
        } else {
            EXPECT_EQ(error_text(checked), c.message) << c.what;
        }
    }
}

TEST(Fingerprint, PinnedExamples) {
    // Fixed values guard the text that is hashed: if its layout changed, consents stored earlier
    // would no longer match. The comparisons in the next test alone would not notice that.
    Profile p = valid_profile();
    p.measures = {{"power.plan", true}};
    p.programs = {{"Discord", "Discord.exe", std::nullopt, Behavior::keep}};
    p.restart_programs = false;
    // sha256 of the two example texts, computed apart from this code
    EXPECT_EQ(compute_fingerprint(p), "ebbc8b47022eb574464f0c8b");
    EXPECT_EQ(compute_fingerprint(valid_profile()), "0bb51f52e41dc4c1513fcc14");
}

TEST(Fingerprint, WhatChangesIt) {
    Profile base_profile = valid_profile();
    // Two measures and two programs, so that the list below can swap entries and show that order
    // counts.
    base_profile.measures = {{"power.plan", true}, {"win.gamemode", true}};
    base_profile.programs = {{"A", "a.exe", std::nullopt, Behavior::close},
                             {"B", "b.exe", std::nullopt, Behavior::keep}};
    const auto fingerprint = compute_fingerprint(base_profile);
    // A SHA-256 value has 64 hex digits; only 24 are kept.
    EXPECT_EQ(fingerprint.size(), 24u);

    using Change = void (*)(Profile&);
    // Changes that leave consent in force: labels, looks, priority, games, the mode and the id.
    // They do not alter what an activation does to the system.
    const Change same[] = {
        [](Profile& p) { p.name = "Anders"; },
        [](Profile& p) { p.description = "x"; },
        [](Profile& p) { p.icon = "moon"; },
        [](Profile& p) { p.color = "#000000"; },
        [](Profile& p) { p.kind = "custom"; },
        [](Profile& p) { p.priority = 9; },
        [](Profile& p) {
            p.games = {{"G", "g.exe"}};
        },
        [](Profile& p) { p.auto_mode = AutoMode::off; },
        [](Profile& p) { p.id = "other"; },
    };
    // Changes that make an earlier consent stale: what is done, in which order, to which program,
    // and what happens when the profile ends. Even a program's display name counts.
    const Change different[] = {
        [](Profile& p) { p.measures[0].enabled = false; },
        [](Profile& p) { std::swap(p.measures[0], p.measures[1]); },
        [](Profile& p) { std::swap(p.programs[0], p.programs[1]); },
        [](Profile& p) { p.programs[0].hint = "Apps\\A"; },
        [](Profile& p) { p.programs[0].name = "Z"; },
        [](Profile& p) { p.programs[0].exe = "z.exe"; },
        [](Profile& p) { p.programs[0].behavior = Behavior::optional; },
        [](Profile& p) { p.restore_on_exit = false; },
        [](Profile& p) { p.restart_programs = false; },
    };
    for (auto change : same) {
        Profile p = base_profile;
        change(p);
        EXPECT_EQ(compute_fingerprint(p), fingerprint);
    }
    for (auto change : different) {
        Profile p = base_profile;
        change(p);
        EXPECT_NE(compute_fingerprint(p), fingerprint);
    }
}

TEST(Fingerprint, ConsentHoldsOnlyForAutoAndTheExactText) {
    Profile p = valid_profile();
    // Computed before the mode is switched. It stays right afterwards because auto_mode is not
    // part of the fingerprint, so the first check fails on the mode alone.
    p.auto_consent = compute_fingerprint(p);
    EXPECT_FALSE(auto_consent_valid(p)) << "ask";
    p.auto_mode = AutoMode::auto_;
    EXPECT_TRUE(auto_consent_valid(p));
    // The digest 0bb51f52... contains letters, so upper case really changes the text. The
    // comparison is exact and does not treat the two spellings as equal.
    p.auto_consent = base::to_upper(*p.auto_consent);
    EXPECT_FALSE(auto_consent_valid(p));
    p.auto_consent.reset();
    EXPECT_FALSE(auto_consent_valid(p));
}

} // namespace
} // namespace pelvaro::engine
