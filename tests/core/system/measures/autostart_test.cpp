/*
 * Checks how autostart ids are parsed, how approval states are validated, read and applied, and
 * how entries are listed. The first tests work on plain strings and JSON. The later ones run on a
 * simulated machine, where fixture helpers put Run values, startup files and approval bytes in
 * place and the code under test reads them back. SetUp empties these places, so an expected list
 * holds just what the test itself created. Faults and elevation are switched on partway through
 * some tests, so the order of statements inside a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/system/measures/autostart.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::system {
namespace {

using base::json::Value;
using platform::Hive;
using test::error_text;
using test::must;
using Bytes = std::vector<std::uint8_t>;

// The same path is used under both hives; the hive passed beside it decides whether the user's or
// the machine's list is meant.
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRun32 = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
// Approval bytes sit apart from the Run values, in one subkey per kind of source. machine32
// entries are listed from the WOW6432Node path but approved under Run32, and both folder sources
// use StartupFolder and differ only by hive.
const std::string kApprovedRun = std::string(kApproved) + "\\Run";
const std::string kApprovedRun32 = std::string(kApproved) + "\\Run32";
const std::string kApprovedFolder = std::string(kApproved) + "\\StartupFolder";

// The one byte sequence that reads back as the word "disabled". The whole length has to match:
// with a thirteenth byte it reads as plain hex, although the odd first byte still means off.
const Bytes kDisabled = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What Windows stores for an entry switched on again: 02 and a time stamp.
const Bytes kStamped = {2, 0, 0, 0, 0x5a, 0x1c, 0x3b, 0x7e, 0x2d, 0x4f, 0xd9, 0x01};

// Gives two lower-case digits per byte, the form read_autostart_value uses for bytes other than
// the disabled pattern. {3, 0} becomes 0300; without the zero padding it would be 30, which is a
// different single byte.
std::string hex(const Bytes& bytes) {
    std::string text;
    for (auto b : bytes)
        text += fmt::format("{:02x}", b);
    return text;
}

// --- ids, values and protection: no machine needed ---------------------------------------

TEST(AutostartId, ParsesSourceAndRawName) {
    // The subkey column is the approval subkey, not the place the entry is listed from, which is
    // why machine32 expects Run32. admin is true exactly in the rows whose hive is local_machine.
    struct Case {
        std::string id;
        const char* source;
        std::string name;
        Hive hive;
        const char* subkey;
        bool admin;
    };
    // Only the first two colons separate parts, so a:b:c stays one name. The last row has the
    // longest name accepted, 250 bytes; RefusesMalformedIds takes one byte more and expects a
    // refusal.
    const Case cases[] = {
        {"autostart:user:Discord", "user", "Discord", Hive::current_user, "Run", false},
        {"autostart:user:a:b:c", "user", "a:b:c", Hive::current_user, "Run", false},
        {"autostart:machine:Rtk", "machine", "Rtk", Hive::local_machine, "Run", true},
        {"autostart:machine32:EADM", "machine32", "EADM", Hive::local_machine, "Run32", true},
        {"autostart:folder:Spotify.lnk", "folder", "Spotify.lnk", Hive::current_user, "StartupFolder", false},
        {"autostart:folderall:x", "folderall", "x", Hive::local_machine, "StartupFolder", true},
        {"autostart:user:" + std::string(250, 'a'), "user", std::string(250, 'a'), Hive::current_user, "Run", false},
    };
    for (const auto& c : cases) {
        auto parsed = must(parse_autostart_id(c.id));
        EXPECT_EQ(parsed.source->id, c.source) << c.id;
        EXPECT_EQ(parsed.name, c.name) << c.id;
        EXPECT_EQ(parsed.source->hive, c.hive) << c.id;
        EXPECT_EQ(parsed.source->approval_subkey, c.subkey) << c.id;
        EXPECT_EQ(autostart_needs_admin(c.id), c.admin) << c.id;
    }
}

TEST(AutostartId, RefusesMalformedIds) {
    // The limit counts UTF-8 bytes, not characters. Adding one "a" to this text makes 251 bytes in
    // only 126 characters, and that id is refused below.
    std::string umlauts;
    for (int i = 0; i < 125; ++i)
        umlauts += "ä"; // 250 bytes, 125 characters
    // The text at the limit has to parse first; otherwise the refusal of the longer one could come
    // from its umlauts and not from its length.
    ASSERT_TRUE(parse_autostart_id("autostart:user:" + umlauts).has_value());

    // Prefix and source are compared with regard to case, an empty source or name is refused, and
    // so are the names that contain a backslash.
    const std::string bad[] = {
        "autostart:User:Discord",
        "autostart:user",
        "autostart:userDiscord",
        "autostart:user:",
        "autostart:nobody:x",
        "autostart::x",
        "Autostart:user:x",
        "registry:user:x",
        "autostart:user:" + std::string(251, 'a'),
        "autostart:user:" + umlauts + "a",
        "autostart:user:C:\\x",
        "autostart:folder:Sub\\x.lnk",
    };
    // Parsing and reading report the same text for a bad id. autostart_needs_admin has no way to
    // report an error and answers false.
    for (const auto& id : bad) {
        EXPECT_EQ(error_text(parse_autostart_id(id)), "Ungültiger Autostart-Eintrag.") << id;
        EXPECT_EQ(error_text(read_autostart_value(id)), "Ungültiger Autostart-Eintrag.") << id;
        EXPECT_FALSE(autostart_needs_admin(id)) << id;
    }
}

TEST(AutostartValue, ValidatesForms) {
    const char* id = "autostart:user:Discord";
    // Accepted are null, the exact word "disabled" and hex text with an even number of digits in
    // either case. The empty text passes as a value of zero bytes.
    for (const char* ok : {"null", "\"disabled\"", "\"\"", "\"02\"", "\"0A0b\"", "\"03000000000000000000000000\""})
        EXPECT_TRUE(validate_autostart_value(id, must(base::json::parse(ok))).has_value()) << ok;
    // 64 digits, or 32 bytes, still pass. The refusal further down uses 66, also an even number,
    // so it is due to the length and not to an unpaired digit.
    EXPECT_TRUE(validate_autostart_value(id, Value(std::string(64, 'f'))).has_value());

    // The refused texts miss by an odd digit count, a letter beyond f, a capital in the keyword or
    // a leading space; the rest have a JSON type other than text or null.
    for (const char* bad : {"\"abc\"", "\"0g\"", "\"Disabled\"", "\" 02\"", "2", "true", "[]", "{}"})
        EXPECT_EQ(error_text(validate_autostart_value(id, must(base::json::parse(bad)))),
                  "Ungültiger Autostart-Zustand.")
            << bad;
    EXPECT_EQ(error_text(validate_autostart_value(id, Value(std::string(66, 'f')))), "Ungültiger Autostart-Zustand.");

    // The id is checked before the value.
    EXPECT_EQ(error_text(validate_autostart_value("autostart:User:x", Value(1))), "Ungültiger Autostart-Eintrag.");
}

TEST(AutostartValue, DisabledIsAnOddFirstByte) {
    struct Case {
        const char* json;
        bool disabled;
    };
    // Only the first two digits count: 0F is 15, odd and therefore off, while 1e is 30, even and
    // therefore on. What follows is not looked at, so 03zz is off although validation refuses such
    // digits. Text that does not start with two hex digits, like "3" or "0x", is not disabled, and
    // neither is the bare number 3.
    const Case cases[] = {
        {"\"disabled\"", true}, {"\"030000000000000000000000\"", true},
        {"\"01\"", true},       {"\"0F\"", true},
        {"\"03zz\"", true},     {"\"02000000\"", false},
        {"\"1e\"", false},      {"\"3\"", false},
        {"\"\"", false},        {"\"0x\"", false},
        {"null", false},        {"3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_autostart_disabled(must(base::json::parse(c.json))), c.disabled) << c.json;
}

TEST(AutostartValue, ProtectionByNameInAnyCase) {
    struct Case {
        const char* name;
        std::optional<std::string_view> reason;
    };
    // The match looks inside the name, so "Defender" is found in the middle of FaceitDefender and
    // an ending such as .lnk does not hide an entry. Spaces are not skipped: "Security Health"
    // stays unprotected.
    const Case cases[] = {
        {"SecurityHealth", "Windows-Sicherheit"},
        {"sEcUrItYhEaLtHSystray.exe", "Windows-Sicherheit"},
        {"Windows Defender.lnk", "Windows-Sicherheit"},
        {"Riot Vanguard", "Anti-Cheat"},
        {"EasyAntiCheat", "Anti-Cheat"},
        {"BATTLEYE", "Anti-Cheat"},
        {"FACEIT.lnk", "Anti-Cheat"},
        {"FaceitDefender", "Windows-Sicherheit"}, // Windows security is tested first
        {"Discord", std::nullopt},
        {"Security Health", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autostart_protection(c.name), c.reason) << c.name;
}

TEST(AutostartValue, DisabledPatternAndJson) {
    // Compares the production pattern with the array written out above, so that the later tests
    // using kDisabled rest on the same bytes.
    auto pattern = disabled_approval_bytes();
    EXPECT_EQ(Bytes(pattern.begin(), pattern.end()), kDisabled);

    // write_json takes id and name as they are and derives neither from the other. Comparing
    // compact text also fixes the order of the keys.
    AutostartEntry entry{"autostart:folder:Game.lnk.lnk", "Game", "Autostart-Ordner", true, false, std::nullopt};
    EXPECT_EQ(base::json::write_compact(write_json(entry)),
              R"({"id":"autostart:folder:Game.lnk.lnk","name":"Game","source":"Autostart-Ordner","enabled":true,)"
              R"("admin":false,"locked":null})");
    // A missing reason was written as null above; once set, it goes out as a plain string.
    entry.locked = "Anti-Cheat";
    EXPECT_EQ(write_json(entry)["locked"], Value("Anti-Cheat"));
}

// --- on the simulated machine -----------------------------------------------------------

// A machine without the autostart entries it is seeded with.
class AutostartMachine : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The approval keys are removed along with the Run keys. A leftover state would otherwise
        // decide whether a test's entry of the same name counts as enabled.
        for (auto hive : {Hive::current_user, Hive::local_machine}) {
            sim->delete_registry_key(hive, kRun);
            sim->delete_registry_key(hive, kApproved);
        }
        sim->delete_registry_key(Hive::local_machine, kRun32);
        // The folders are created again empty, because a missing folder is a source that drops out
        // of the list, a case UnreadableSourcesAreLeftOut sets up on purpose.
        for (const auto& folder : {user_folder(), all_users_folder()}) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
        }
    }

    // This has to be the folder the listing looks in on the simulated drive; a file written
    // elsewhere would never show up as an entry.
    std::filesystem::path user_folder() const {
        return sim->drive() / "Users/Spieler/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup";
    }
    std::filesystem::path all_users_folder() const {
        return sim->drive() / "ProgramData/Microsoft/Windows/Start Menu/Programs/Startup";
    }

    // The command is the same for every entry, since the tests look at names, ids and approval
    // states but not at what would be started.
    void run_value(Hive hive, const char* key, std::string_view name) {
        sim->set_registry_value(hive, key, name, platform::reg_text("C:\\x.exe"));
    }
    // Writes straight into the simulated registry, past apply_autostart_value and its checks, so a
    // test can prepare machine-wide or protected entries without elevation.
    void approval(Hive hive, const std::string& key, std::string_view name, Bytes bytes) {
        sim->set_registry_value(hive, key, name, platform::reg_binary(std::move(bytes)));
    }
    // An empty optional means that the value is absent. A value that exists with zero bytes
    // compares equal to reg_binary({}), and the tests rely on telling the two apart.
    std::optional<platform::RegValue> stored(Hive hive, const std::string& key, std::string_view name) {
        return sim->registry_value(hive, key, name);
    }
};

// Keeps the order of the entries, so comparing the result checks the sorting and also that nothing
// extra was listed.
std::vector<std::string> ids_of(const std::vector<AutostartEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& e : entries)
        ids.push_back(e.id);
    return ids;
}

// Returns a pointer into the caller's vector, or null if the id is not there. With a temporary
// list, as in find_entry(list_autostart_entries(), id)->enabled, the pointer is good only until
// the end of that full expression.
const AutostartEntry* find_entry(const std::vector<AutostartEntry>& entries, std::string_view id) {
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

using AutostartList = AutostartMachine;

TEST_F(AutostartList, ListsEverySourceSortedByLowerCasedName) {
    run_value(Hive::current_user, kRun, "Zeta");
    run_value(Hive::current_user, kRun, "Ärger");
    run_value(Hive::current_user, kRun, "alpha");
    run_value(Hive::current_user, kRun, ""); // the default value is no entry
    // A value that is not text is listed all the same, so Numbered appears among the expected ids.
    sim->set_registry_value(Hive::current_user, kRun, "Numbered", platform::reg_dword(1));
    run_value(Hive::local_machine, kRun, "Beta");
    run_value(Hive::local_machine, kRun32, "Beta");
    // Both .lnk endings go from the display name, which becomes Gamma, while the id keeps the full
    // file name.
    test::write_file(user_folder() / "Gamma.lnk.lnk", "");
    test::write_file(user_folder() / "äpfel.lnk", "");
    // The name desktop.ini is skipped by its exact spelling, so Desktop.ini with a capital stays
    // in the expected list.
    test::write_file(user_folder() / "desktop.ini", "");
    test::write_file(user_folder() / "Desktop.ini", "");
    test::write_file(user_folder() / "x.LNK", "");
    // A directory inside the startup folder counts as an entry too.
    std::filesystem::create_directories(user_folder() / "Tools");
    test::write_file(all_users_folder() / "beta.lnk", "");
    test::write_file(all_users_folder() / "desktop.ini", "");

    // Names are ordered without language rules: ä comes after z, so the two umlaut names end the
    // list, and äpfel precedes ärger because p comes before r. The sort key is the display name,
    // so beta.lnk ties with the two Beta values and follows them.
    auto entries = list_autostart_entries();
    // Full lower-casing puts "äpfel" before "Ärger" (ASCII folding would not); equal names keep
    // source order.
    EXPECT_EQ(ids_of(entries), (std::vector<std::string>{
                                   "autostart:user:alpha",
                                   "autostart:machine:Beta",
                                   "autostart:machine32:Beta",
                                   "autostart:folderall:beta.lnk",
                                   "autostart:folder:Desktop.ini",
                                   "autostart:folder:Gamma.lnk.lnk",
                                   "autostart:user:Numbered",
                                   "autostart:folder:Tools",
                                   "autostart:folder:x.LNK",
                                   "autostart:user:Zeta",
                                   "autostart:folder:äpfel.lnk",
                                   "autostart:user:Ärger",
                               }));

    // These picks show what the source decides: its label, the admin flag, which is true for
    // machine32 and folderall, and for files the shortened name.
    std::vector<std::string> lines;
    for (const auto* id : {"autostart:machine32:Beta", "autostart:folderall:beta.lnk", "autostart:folder:Gamma.lnk.lnk",
                           "autostart:user:Zeta"})
        lines.push_back(base::json::write_compact(write_json(*find_entry(entries, id))));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"({"id":"autostart:machine32:Beta","name":"Beta","source":"Alle Benutzer","enabled":true,)"
                         R"("admin":true,"locked":null})",
                         R"({"id":"autostart:folderall:beta.lnk","name":"beta","source":)"
                         R"j("Autostart-Ordner (alle Benutzer)","enabled":true,"admin":true,"locked":null})j",
                         R"({"id":"autostart:folder:Gamma.lnk.lnk","name":"Gamma","source":"Autostart-Ordner",)"
                         R"("enabled":true,"admin":false,"locked":null})",
                         R"({"id":"autostart:user:Zeta","name":"Zeta","source":"Benutzer","enabled":true,)"
                         R"("admin":false,"locked":null})",
                     }));
    EXPECT_EQ(find_entry(entries, "autostart:folder:x.LNK")->name, "x.LNK") << "only the lower-case ending goes";
}

TEST_F(AutostartList, EnabledFollowsTheSourcesOwnApprovalValue) {
    // The five user entries stand for no approval value, an empty one, an even first byte, an odd
    // first byte and an odd one of another registry type. Only an odd first byte switches an entry
    // off, so None and Empty count as enabled.
    run_value(Hive::current_user, kRun, "None");
    run_value(Hive::current_user, kRun, "Empty");
    run_value(Hive::current_user, kRun, "Stamped");
    run_value(Hive::current_user, kRun, "Off");
    run_value(Hive::current_user, kRun, "OddDword");
    approval(Hive::current_user, kApprovedRun, "Empty", {});
    approval(Hive::current_user, kApprovedRun, "Stamped", kStamped);
    approval(Hive::current_user, kApprovedRun, "Off", {1});
    // A DWORD of 3 is stored with its lowest byte first, as 03 00 00 00, so the first byte is odd
    // and the entry is off.
    sim->set_registry_value(Hive::current_user, kApprovedRun, "OddDword", platform::reg_dword(3));
    // The same name in two sources: only machine32's own subkey counts for it.
    run_value(Hive::local_machine, kRun, "Beta");
    run_value(Hive::local_machine, kRun32, "Beta");
    approval(Hive::local_machine, kApprovedRun32, "Beta", kDisabled);
    // Folder entries are approved under their full file name.
    test::write_file(user_folder() / "Game.lnk", "");
    approval(Hive::current_user, kApprovedFolder, "Game.lnk", kDisabled);
    // An empty value means enabled, so a lookup under the shortened name Game would turn the
    // expected false into true.
    approval(Hive::current_user, kApprovedFolder, "Game", {}); // not this one
    test::write_file(all_users_folder() / "Tool.lnk", "");
    approval(Hive::local_machine, kApprovedFolder, "Tool.lnk", kDisabled);
    // Protection does not hide the state: this entry is expected to be both switched off and
    // locked.
    run_value(Hive::local_machine, kRun, "SecurityHealth");
    approval(Hive::local_machine, kApprovedRun, "SecurityHealth", kDisabled);

    auto entries = list_autostart_entries();
    struct Expect {
        const char* id;
        bool enabled;
    };
    for (auto [id, enabled] :
         {Expect{"autostart:user:None", true}, Expect{"autostart:user:Empty", true},
          Expect{"autostart:user:Stamped", true}, Expect{"autostart:user:Off", false},
          Expect{"autostart:user:OddDword", false}, Expect{"autostart:machine:Beta", true},
          Expect{"autostart:machine32:Beta", false}, Expect{"autostart:folder:Game.lnk", false},
          Expect{"autostart:folderall:Tool.lnk", false}, Expect{"autostart:machine:SecurityHealth", false}}) {
        const auto* e = find_entry(entries, id);
        // ASSERT ends the test here if the entry is missing, because the next line goes through
        // the pointer.
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(e->enabled, enabled) << id;
    }
    EXPECT_EQ(find_entry(entries, "autostart:machine:SecurityHealth")->locked, "Windows-Sicherheit");
}

TEST_F(AutostartList, UnreadableSourcesAreLeftOut) {
    run_value(Hive::current_user, kRun, "User");
    run_value(Hive::local_machine, kRun, "Machine");
    run_value(Hive::local_machine, kRun32, "Machine32");
    test::write_file(user_folder() / "Folder.lnk", "");
    // A missing folder is treated like a key that cannot be opened: its source is skipped and the
    // call still returns the others.
    std::filesystem::remove_all(all_users_folder());
    // Fails the Run key of both hives; the WOW6432Node key still opens.
    sim->add_fault({.operation = "registry.open", .target = kRun, .code = 5});

    // User and Machine are gone with their Run key. machine32 and the user's folder remain, which
    // shows that one failing source does not end the listing.
    EXPECT_EQ(ids_of(list_autostart_entries()),
              (std::vector<std::string>{"autostart:folder:Folder.lnk", "autostart:machine32:Machine32"}));

    // The first fault is cleared so that the shorter list below is due to failing enumeration
    // alone.
    sim->clear_faults();
    // Now the keys can be opened but their values cannot be listed. All three registry sources
    // drop out, while the files in the startup folder are still found.
    sim->add_fault({.operation = "registry.enum", .target = "*", .code = 5});
    EXPECT_EQ(ids_of(list_autostart_entries()), (std::vector<std::string>{"autostart:folder:Folder.lnk"}));
}

// The machine as it is seeded: its folders are found where the environment says.
class AutostartSeeded : public test::SimTest {};

TEST_F(AutostartSeeded, ListsTheMachinesOwnEntries) {
    auto entries = list_autostart_entries();
    // Only presence is checked, so further entries may be added to the seeded machine without
    // breaking this test.
    for (const char* id : {"autostart:user:Discord", "autostart:user:Steam", "autostart:machine:SecurityHealth",
                           "autostart:machine32:EADM", "autostart:folder:Spotify.lnk"})
        EXPECT_NE(find_entry(entries, id), nullptr) << id;
    EXPECT_FALSE(find_entry(entries, "autostart:user:Steam")->enabled);
    EXPECT_EQ(find_entry(entries, "autostart:folder:desktop.ini"), nullptr);
}

using AutostartApply = AutostartMachine;

TEST_F(AutostartApply, SwitchingOffAndRestoringTheRecordedBytes) {
    const char* id = "autostart:user:Steam";
    run_value(Hive::current_user, kRun, "Steam");
    approval(Hive::current_user, kApprovedRun, "Steam", kStamped);

    // Reading before the change is what makes an exact undo possible. The result carries the
    // original bytes with their time stamp, which could not be rebuilt from a mere "enabled".
    auto recorded = must(read_autostart_value(id));
    EXPECT_EQ(recorded, Value(hex(kStamped)));
    EXPECT_TRUE(recorded.get<std::string>().starts_with("02"));
    EXPECT_FALSE(is_autostart_disabled(recorded));

    // The keyword writes the twelve fixed bytes over the stamped value. The checks that follow
    // look at the raw registry value, at the reading, which gives the keyword and not hex, and at
    // the listed entry.
    ASSERT_OK(apply_autostart_value(id, Value("disabled")));
    EXPECT_EQ(stored(Hive::current_user, kApprovedRun, "Steam"), platform::reg_binary(kDisabled));
    EXPECT_EQ(must(read_autostart_value(id)), Value("disabled"));
    EXPECT_FALSE(find_entry(list_autostart_entries(), id)->enabled);

    // The recorded value is hex text, so restoring goes through decoding and must give the same
    // twelve bytes again.
    ASSERT_OK(apply_autostart_value(id, recorded));
    EXPECT_EQ(stored(Hive::current_user, kApprovedRun, "Steam"), platform::reg_binary(kStamped));

    // Upper-case digits are accepted and decoded; the empty text is an empty value.
    ASSERT_OK(apply_autostart_value(id, Value("0A0b")));
    EXPECT_EQ(stored(Hive::current_user, kApprovedRun, "Steam"), platform::reg_binary({0x0a, 0x0b}));
    // The case of the digits is not kept: 0A0b becomes two bytes on writing and comes back as
    // 0a0b.
    EXPECT_EQ(must(read_autostart_value(id)), Value("0a0b"));
    ASSERT_OK(apply_autostart_value(id, Value("")));
    // The value still exists, only without bytes. Removing it takes null, and reading then gives
    // null and not the empty text.
    EXPECT_EQ(stored(Hive::current_user, kApprovedRun, "Steam"), platform::reg_binary({}));
    EXPECT_EQ(must(read_autostart_value(id)), Value(""));
}

TEST_F(AutostartApply, ReadsDisabledOnlyForTheExactPattern) {
    const char* id = "autostart:user:X";
    EXPECT_EQ(must(read_autostart_value(id)), Value(nullptr)); // no approval key at all

    // The pattern may be written as hex too, but it reads back as the keyword, since only the
    // stored bytes count. is_autostart_disabled has to understand both spellings.
    ASSERT_OK(apply_autostart_value(id, Value(hex(kDisabled))));
    EXPECT_EQ(must(read_autostart_value(id)), Value("disabled"));
    EXPECT_TRUE(is_autostart_disabled(Value(hex(kDisabled))));

    // One more zero byte breaks the exact match. The thirteen bytes come back as 26 hex digits, so
    // no byte is lost when the value is restored later.
    Bytes longer = kDisabled;
    longer.push_back(0);
    approval(Hive::current_user, kApprovedRun, "X", longer);
    EXPECT_EQ(must(read_autostart_value(id)), Value(hex(longer)));

    // Any registry type is read as its raw bytes.
    sim->set_registry_value(Hive::current_user, kApprovedRun, "X", platform::reg_dword(3));
    // Four bytes do not match the twelve-byte pattern, so the hex text is returned although the
    // first byte is 3.
    EXPECT_EQ(must(read_autostart_value(id)), Value("03000000"));
    // This function takes the short subkey name and the entry name. It gives nullopt both for a
    // missing value, Y, and for a missing subkey, Nope.
    EXPECT_EQ(read_startup_approved(Hive::current_user, "Run", "X"), (Bytes{3, 0, 0, 0}));
    EXPECT_EQ(read_startup_approved(Hive::current_user, "Run", "Y"), std::nullopt);
    EXPECT_EQ(read_startup_approved(Hive::current_user, "Nope", "X"), std::nullopt);

    // Unreadable approval data reads as absent.
    sim->add_fault({.operation = "registry.query", .target = "X", .code = 5});
    // The DWORD is still stored at this point; null comes from the failing query alone.
    EXPECT_EQ(must(read_autostart_value(id)), Value(nullptr));
}

TEST_F(AutostartApply, NullDeletesTheApprovalValue) {
    const char* id = "autostart:folder:Game.lnk";
    // Deleting what does not exist succeeds, and the next check shows that the key is not created
    // along the way.
    ASSERT_OK(apply_autostart_value(id, nullptr)); // no key
    EXPECT_FALSE(
        platform::machine().registry().open_key(Hive::current_user, kApprovedFolder, platform::KeyAccess::read));

    // "Other" makes the key exist without the value to be deleted. It must also outlast the real
    // deletion below, which may remove one value but not the key.
    approval(Hive::current_user, kApprovedFolder, "Other", {2});
    ASSERT_OK(apply_autostart_value(id, nullptr)); // key without the value

    approval(Hive::current_user, kApprovedFolder, "Game.lnk", kDisabled);
    ASSERT_OK(apply_autostart_value(id, nullptr));
    EXPECT_EQ(stored(Hive::current_user, kApprovedFolder, "Game.lnk"), std::nullopt);
    EXPECT_EQ(stored(Hive::current_user, kApprovedFolder, "Other"), platform::reg_binary({2}));

    // Reading turns a failure into null, but deleting may not: a value that exists and cannot be
    // removed has to come back as an io error.
    approval(Hive::current_user, kApprovedFolder, "Game.lnk", kDisabled);
    sim->add_fault({.operation = "registry.delete", .target = "Game.lnk", .code = 5});
    auto failed = apply_autostart_value(id, nullptr);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), base::CoreErrorKind::io);
}

TEST_F(AutostartApply, RefusesProtectedEntriesAndInvalidStates) {
    approval(Hive::current_user, kApprovedRun, "SecurityHealth", kStamped);
    // Valid states, malformed text and a number all get the same answer, because protection is
    // checked before the form of the value.
    for (const char* json : {"null", "\"disabled\"", "\"00\"", "\"zz\"", "5"}) {
        auto value = must(base::json::parse(json));
        EXPECT_EQ(error_text(apply_autostart_value("autostart:user:SecurityHealth", value)),
                  "Dieser Eintrag ist geschützt (Windows-Sicherheit).")
            << json;
        EXPECT_EQ(error_text(validate_autostart_value("autostart:folder:faceit.lnk", value)),
                  "Dieser Eintrag ist geschützt (Anti-Cheat).")
            << json;
    }
    // None of the refused calls may have touched the registry, not even null, which would have
    // deleted the value.
    EXPECT_EQ(stored(Hive::current_user, kApprovedRun, "SecurityHealth"), platform::reg_binary(kStamped));

    for (const char* json : {"\"abc\"", "\"0g\"", "true"})
        EXPECT_EQ(error_text(apply_autostart_value("autostart:user:Steam", must(base::json::parse(json)))),
                  "Ungültiger Autostart-Zustand.")
            << json;
    // The malformed states were refused before anything was written, so no value for Steam has
    // appeared.
    EXPECT_EQ(stored(Hive::current_user, kApprovedRun, "Steam"), std::nullopt);
    EXPECT_EQ(error_text(apply_autostart_value("autostart:User:Steam", Value("disabled"))),
              "Ungültiger Autostart-Eintrag.");
}

TEST_F(AutostartApply, MachineEntriesNeedElevation) {
    // No elevation is in force yet, so the write under local_machine is denied and, as checked
    // below, leaves no value behind.
    auto denied = apply_autostart_value("autostart:machine:Rtk", Value("disabled"));
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error().kind(), base::CoreErrorKind::io);
    EXPECT_EQ(error_text(denied), "Dateifehler: Zugriff verweigert (os error 5)");
    EXPECT_EQ(stored(Hive::local_machine, kApprovedRun, "Rtk"), std::nullopt);

    // switching it back on without rights is a failure too, not a silent success
    sim->set_registry_value(Hive::local_machine, kApprovedRun, "Rtk", platform::reg_binary(kDisabled));
    EXPECT_EQ(error_text(apply_autostart_value("autostart:machine:Rtk", nullptr)),
              "Dateifehler: Zugriff verweigert (os error 5)");
    EXPECT_EQ(stored(Hive::local_machine, kApprovedRun, "Rtk"), platform::reg_binary(kDisabled));
    // Removed directly through the simulation so that the Rtk row below starts without a value,
    // like the other rows.
    sim->delete_registry_value(Hive::local_machine, kApprovedRun, "Rtk");

    // From here on machine-wide writes succeed. The object lasts until the end of the test, so the
    // refusals had to be checked before it.
    test::ScopedElevation elevated;
    struct Case {
        const char* id;
        Hive hive;
        // Refers to the path constants at the top of the file, which outlive this table.
        const std::string& key;
        const char* name;
    };
    // One row per source, checking the pair of hive and approval subkey that each id prefix is
    // written to.
    const Case cases[] = {
        {"autostart:user:A", Hive::current_user, kApprovedRun, "A"},
        {"autostart:machine:Rtk", Hive::local_machine, kApprovedRun, "Rtk"},
        {"autostart:machine32:EADM", Hive::local_machine, kApprovedRun32, "EADM"},
        {"autostart:folder:Game.lnk", Hive::current_user, kApprovedFolder, "Game.lnk"},
        {"autostart:folderall:Tool.lnk", Hive::local_machine, kApprovedFolder, "Tool.lnk"},
    };
    for (const auto& c : cases) {
        ASSERT_OK(apply_autostart_value(c.id, Value("disabled")));
        EXPECT_EQ(stored(c.hive, c.key, c.name), platform::reg_binary(kDisabled)) << c.id;
        // Deleting has to reach the same place as writing; a wrong hive or key would leave the
        // value behind and fail the next check.
        ASSERT_OK(apply_autostart_value(c.id, nullptr));
        EXPECT_EQ(stored(c.hive, c.key, c.name), std::nullopt) << c.id;
    }
}

} // namespace
} // namespace pelvaro::system
