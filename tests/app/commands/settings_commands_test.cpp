/*
 * Checks the settings commands from outside: a test puts files, rows or fake answers in place,
 * sends a command by name with JSON arguments, then reads the JSON answer, the database, the files
 * on disk and the fakes' records. The fakes stand in for dialogs, hotkeys, windows, launcher and
 * event loop, so a test can prove that something did not happen as well as that it did. Many tests
 * pin the order of a command's checks by making two of them fail at once and expecting the text of
 * the first. Error texts, file names and exported files are compared literally, so a changed
 * wording in a command has to be changed here too.
 */
#include "app/commands/settings_commands.hpp"
#include "app/compose/command_bodies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ipc/dispatcher.hpp"
#include "app/ipc/events.hpp"
#include "app/state/app.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/backup.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/store/themes.hpp"
#include "core/update/hand_over.hpp"
#include "core/update/manifest.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/time_zone.hpp"

namespace pelvaro::app {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test::Answer;
using test::must;

constexpr std::string_view kNoTheme = "Die Datei ist kein Pelvaro-Design.";
constexpr std::string_view kRestoreBlocked =
    "Bitte zuerst das aktive Profil deaktivieren. Sonst ginge die Sicherung der Originalwerte verloren.";

// 2023-11-14 23:30 UTC: already the 15th in Berlin.
const base::WallTime kLateEvening{std::chrono::seconds(1'700'004'600)};

// Handed to the App by the fixture and expected back by the app_info test, which converts it with
// outcome_to_json instead of repeating the fields.
const update::Outcome kOutcome{
    .ok = true, .from = "0.11.0", .to = "0.12.0", .at = "2023-11-14T23:00:00+01:00", .message = ""};

// Builds the arguments of export_theme, or a theme to store when its "theme" part is taken. Every
// colour carries its index in the key table as two hex digits, so index 10 becomes "#00000A" and a
// swapped pair would show. A count below 11 makes an incomplete theme; a count beyond the key
// table would read past its end.
Value theme_args(std::string_view name, std::size_t colors = 11) {
    Value theme{{"name", name}, {"colors", Value::object()}};
    for (std::size_t i = 0; i < colors; ++i)
        theme["colors"][std::string(store::kThemeColorKeys[i])] = fmt::format("#0000{:02X}", i);
    return Value{{"theme", theme}};
}

// The App on a database in a temporary data folder, with an empty install folder and the outcome
// of a supervised update just taken from its file; calls go through the real dispatcher.
class SettingsCommands : public ::testing::Test {
protected:
    // The wall time is set before the database is opened with that clock, so times taken from it
    // are the fixed evening from the start.
    SettingsCommands() {
        clock.set_wall(kLateEvening);
        fs::create_directories(install_dir);
        app = std::make_shared<App>(must(store::open_database(data_dir / "pelvaro.db", clock)),
                                    engine::new_engine("vokt-helper.exe", {}), data_dir, install_dir, kOutcome);
        // handle_ipc_call receives the shell handle and not the App, so the App has to be
        // registered here before the first call.
        shell.handle.manage(app);
    }

    // Sends one command and waits for its answer, so a test can look at the database and the fakes
    // on the next line. The box is shared with the call that fills it, and a fresh one per call
    // keeps answers apart.
    Answer call(std::string name, Value arguments = Value::object()) {
        auto box = std::make_shared<test::AnswerBox>();
        handle_ipc_call(test::make_call(std::move(name), std::move(arguments), box), shell.handle,
                        builtin_command_bodies());
        return box->wait();
    }

    // Matches a whole entry of the shell's log, arguments included. To show that a port was not
    // used at all, take called_any with a prefix such as "dialogs.", since an exact text with a
    // wrong argument would be missing anyway.
    bool called(std::string_view port_call) const { return std::ranges::find(shell.log, port_call) != shell.log.end(); }
    bool called_any(std::string_view prefix) const {
        return std::ranges::any_of(shell.log, [&](const std::string& c) { return c.starts_with(prefix); });
    }
    // Gives "area: message" without level or time, newest row first, so front() is the latest
    // entry and expected lists read backwards in time.
    std::vector<std::string> log_messages() {
        std::vector<std::string> messages;
        for (const auto& row : must(store::query_log(*app->db, std::nullopt, "", 1000)))
            messages.push_back(row.area + ": " + row.message);
        return messages;
    }
    // Keeps the order of sending. An event that reaches several windows is counted once here,
    // because the other labels are dropped.
    std::vector<std::string> events() const { // of the main window
        std::vector<std::string> names;
        for (const auto& e : shell.windows.emitted)
            if (e.label == "main")
                names.push_back(e.event);
        return names;
    }
    // With the error code a missing folder yields an empty list instead of an exception, which
    // lets tests ask before a backup exists. Directory order is unspecified, hence the sort.
    // Subfolders are listed as well.
    std::vector<std::string> backups() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data_dir / "backups", ec))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    // Writes the session straight into the database, so a test gets an active profile without
    // going through an activating command.
    void start_session() { must(engine::start_session(*app->db, "p1", "Spiel", "manual")); }

    // The order of the members matters: dir has to exist before the two paths built from it, and
    // destruction runs backwards, so app and shell go before the clock and the folder they work
    // with.
    test::ScopedTimeZone zone{test::kBerlin};
    test::TempDir dir;
    fs::path data_dir = dir / "data";
    fs::path install_dir = dir / "install";
    test::FakeClock clock;
    test::FakeShell shell;
    std::shared_ptr<App> app;
};

// --- settings ---

TEST_F(SettingsCommands, SaveSettingsUnchangedRegistersNothingButTellsThePages) {
    // Starting from the loaded settings keeps all other fields equal, so the theme is the one
    // difference the command can find.
    auto settings = store::load_settings(*app->db);
    settings.theme = "light"; // neither hotkeys nor overlay

    Answer answer = call("save_settings", Value{{"value", store::write_json(settings)}});

    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_EQ(store::load_settings(*app->db), settings);
    EXPECT_FALSE(called_any("hotkeys."));
    EXPECT_FALSE(called_any("windows.create"));
    // Counts the events of all windows, not just the main one: a single settings-changed and
    // nothing about hotkeys.
    ASSERT_EQ(shell.windows.emitted.size(), 1u);
    EXPECT_EQ(shell.windows.emitted[0].event, event::kSettingsChanged);
    EXPECT_EQ(must(store::settings_from_text(shell.windows.emitted[0].payload)), settings);
    EXPECT_TRUE(log_messages().empty());
}

TEST_F(SettingsCommands, SaveSettingsFollowsChangedHotkeysAndOverlay) {
    auto settings = store::load_settings(*app->db);
    // Replaces the combination registered for this action. Checking that the new one is present is
    // not enough; the former Ctrl+Alt+KeyH must be gone too, or both would trigger.
    settings.hotkeys["overlay"] = "Ctrl+Alt+KeyJ";
    settings.overlay.enabled = true; // everywhere, not only in games

    ASSERT_TRUE(call("save_settings", Value{{"value", store::write_json(settings)}}).resolved);

    EXPECT_TRUE(called("hotkeys.unregister_all"));
    EXPECT_TRUE(shell.hotkeys.registered.contains("Ctrl+Alt+KeyJ"));
    EXPECT_FALSE(shell.hotkeys.registered.contains("Ctrl+Alt+KeyH"));
    EXPECT_TRUE(shell.windows.exists("overlay"));
    // The order is part of the expectation: the hotkeys are applied before the pages hear of the
    // new settings.
    EXPECT_EQ(events(), (std::vector<std::string>{"hotkeys-applied", "settings-changed"}));
}

TEST_F(SettingsCommands, SaveSettingsChecksTheCertificateFirstAndStoresNothingOnAnyFailure) {
    auto before = store::load_settings(*app->db);
    struct Case {
        std::string pem;
        std::uint32_t hours;
        std::string error; // empty: stored
    };
    // The first case breaks two rules, certificate and interval, and expects the certificate's
    // text, which proves the order. A certificate of nothing but white space counts as none, so
    // the second case gets as far as the interval, where 0 lies below the minimum of 1. The
    // storing case has to stay last, because the failing ones expect the old settings and no event
    // so far.
    const std::vector<Case> cases{
        {"kein Zertifikat", 0, "Das hinterlegte Zertifikat ist kein gültiges PEM-Zertifikat."},
        {"  \r\n\t ", 0, "Prüfintervall muss zwischen 1 und 720 liegen."},
        {"  \r\n\t ", 24, ""},
    };
    for (const auto& c : cases) {
        auto settings = before;
        settings.theme = "light";
        settings.update_ca_pem = c.pem;
        settings.update_interval_hours = c.hours;
        Answer answer = call("save_settings", Value{{"value", store::write_json(settings)}});
        if (c.error.empty()) {
            EXPECT_TRUE(answer.resolved) << answer.text();
            // The white space in the certificate field is stored as it came: it is ignored by the
            // check but not trimmed.
            EXPECT_EQ(store::load_settings(*app->db), settings);
        } else {
            EXPECT_EQ(answer.text(), c.error);
            EXPECT_EQ(store::load_settings(*app->db), before) << c.error;
            EXPECT_TRUE(shell.windows.emitted.empty()) << c.error;
        }
    }
}

// --- themes ---

TEST_F(SettingsCommands, ExportThemeWritesTheExactFile) {
    auto path = dir / "out.vokttheme";
    shell.dialogs.answer = DialogChoice::chosen(path);

    // The slash and the trailing space are there for the suggested file name, where the slash
    // turns into an underscore and the space is dropped. The name inside the file keeps both.
    Answer answer = call("export_theme", theme_args("Nacht/Grün "));

    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.value, Value(true));
    EXPECT_TRUE(called("dialogs.save Pelvaro-Design vokttheme Nacht_Grün.vokttheme"));
    // Keys sorted, colours too, two spaces, no id, no line break at the end.
    EXPECT_EQ(test::read_file(path), "{\n"
                                     "  \"colors\": {\n"
                                     "    \"accent\": \"#000005\",\n"
                                     "    \"background\": \"#000000\",\n"
                                     "    \"border\": \"#000008\",\n"
                                     "    \"button\": \"#000009\",\n"
                                     "    \"card\": \"#000002\",\n"
                                     "    \"hover\": \"#00000A\",\n"
                                     "    \"muted\": \"#000007\",\n"
                                     "    \"primary\": \"#000003\",\n"
                                     "    \"secondary\": \"#000004\",\n"
                                     "    \"sidebar\": \"#000001\",\n"
                                     "    \"text\": \"#000006\"\n"
                                     "  },\n"
                                     "  \"format\": \"vokttheme\",\n"
                                     "  \"name\": \"Nacht/Grün \",\n"
                                     "  \"version\": 1\n"
                                     "}");
}

TEST_F(SettingsCommands, ExportThemeRefusesABadThemeBeforeTheDialogAndKeepsFileOnCancel) {
    // Ten colours leave out the last key of the table. The refusal has to come before the save
    // dialog, so nobody picks a file for a theme that cannot be written.
    EXPECT_EQ(call("export_theme", theme_args("Zehn", 10)).text(),
              "Das Design enthält nicht genau die elf erwarteten Farben.");
    EXPECT_FALSE(called_any("dialogs."));

    // No dialog answer was set, which the fake treats as cancelled. Cancelling is a normal result,
    // false, and not an error.
    Answer cancelled = call("export_theme", theme_args("Elf"));
    EXPECT_EQ(cancelled.value, Value(false));
}

// Writes a theme file by hand so that it can also be wrong. Format and version go in as raw JSON,
// so a text needs its own quotes: "\"1\"" is a string, "1" a number. The extra part lands right
// after the opening brace and must end with a comma. The padded name shows whether the import
// trims it.
std::string theme_file(std::string_view format, std::string_view version, std::string_view extra = "") {
    std::string colors;
    for (auto key : store::kThemeColorKeys)
        colors += fmt::format("{}\"{}\":\"#ABCDEF\"", colors.empty() ? "" : ",", key);
    // Doubled braces stand for one literal brace, so the leading "{{{}" is an opening brace
    // followed by the extra part.
    return fmt::format("{{{}\"format\":{},\"version\":{},\"name\":\"  Import  \",\"colors\":{{{}}}}}", extra, format,
                       version, colors);
}

TEST_F(SettingsCommands, ImportThemeRefusesWhatIsNoThemeFileAndStoresNothing) {
    std::string at_limit = theme_file("\"vokttheme\"", "1");
    // Fills up with spaces behind the opening brace, where JSON allows them, until the file has
    // exactly the permitted size. One more space in front then gives a file that is too large by
    // one byte and otherwise valid.
    at_limit.insert(1, store::kThemeFileMaxBytes - at_limit.size(), ' ');
    struct Case {
        std::string name;
        std::string content;
        std::string error;
    };
    // Most cases differ from a valid file in one point. The version must be the integer 1, so
    // neither 1.0 nor a text passes, and a valid theme inside a list is still refused. The byte
    // 0xFF cannot occur in UTF-8. The last two texts end at the colon because details follow,
    // which is why the loop compares beginnings.
    const std::vector<Case> cases{
        {"version 1.0", theme_file("\"vokttheme\"", "1.0"), std::string(kNoTheme)},
        {"version text", theme_file("\"vokttheme\"", "\"1\""), std::string(kNoTheme)},
        {"other format", theme_file("\"pelvaro\"", "1"), std::string(kNoTheme)},
        {"no format", "{\"version\":1,\"name\":\"x\",\"colors\":{}}", std::string(kNoTheme)},
        {"a list", "[" + theme_file("\"vokttheme\"", "1") + "]", std::string(kNoTheme)},
        {"one byte too many", " " + at_limit, "Die Datei ist zu groß."},
        {"no UTF-8", theme_file("\"vokttheme\"", "1", "\"x\":\"\xff\","), "Die Datei ist keine Textdatei."},
        {"name no text", "{\"format\":\"vokttheme\",\"version\":1,\"name\":7,\"colors\":{}}",
         "Daten sind nicht lesbar: "},
        {"no JSON", "{\"format\":", "Daten sind nicht lesbar: "},
    };
    auto path = dir / "in.vokttheme";
    shell.dialogs.answer = DialogChoice::chosen(path);
    for (const auto& c : cases) {
        test::write_file(path, c.content);
        Answer answer = call("import_theme");
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_TRUE(answer.text().starts_with(c.error)) << c.name << ": " << answer.text();
    }
    EXPECT_TRUE(must(store::load_themes(*app->db)).empty());
}

TEST_F(SettingsCommands, ImportThemeStoresANewThemeUpToTheLimit) {
    // A theme with the same name is stored first, and the imported file carries its id. The import
    // must not overwrite it but create a second theme with an id of its own.
    auto stored = must(store::store_theme(*app->db, must(store::theme_from_json(theme_args("Import")["theme"]))));
    std::string content = theme_file("\"vokttheme\"", "1", fmt::format("\"id\":\"{}\",", stored.id));
    content.insert(1, store::kThemeFileMaxBytes - content.size(), ' ');
    // Pins the limit as a number, so that a changed constant is noticed here.
    ASSERT_EQ(content.size(), 65536u);
    auto path = dir / "in.vokttheme";
    test::write_file(path, content);
    shell.dialogs.answer = DialogChoice::chosen(path);

    Answer answer = call("import_theme");

    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_TRUE(called("dialogs.open Pelvaro-Design vokttheme"));
    auto themes = must(store::load_themes(*app->db));
    ASSERT_EQ(themes.size(), 2u);
    // The file says "  Import  ", so the spaces around the name were removed.
    EXPECT_EQ(answer.value["name"], "Import");
    EXPECT_NE(answer.value["id"], stored.id);
    EXPECT_TRUE(answer.value["id"].get<std::string>().starts_with("custom-"));

    // A cancelled import answers null, where a cancelled export answers false.
    shell.dialogs.answer = DialogChoice::cancelled();
    EXPECT_TRUE(call("import_theme").value.is_null());
}

TEST_F(SettingsCommands, DeleteThemeFallsBackFromTheChosenOne) {
    auto stored = must(store::store_theme(*app->db, must(store::theme_from_json(theme_args("Weg")["theme"]))));
    auto settings = store::load_settings(*app->db);
    // Makes the theme the chosen one before it is deleted; otherwise the settings would point to a
    // theme that no longer exists.
    settings.theme = stored.id;
    must(store::store_settings(*app->db, settings));

    EXPECT_TRUE(call("delete_theme", Value{{"id", stored.id}}).value.is_null());
    // Deleting an unknown id succeeds, so a repeated delete does no harm.
    EXPECT_TRUE(call("delete_theme", Value{{"id", "custom-gibt-es-nicht"}}).resolved);

    EXPECT_TRUE(must(store::load_themes(*app->db)).empty());
    EXPECT_EQ(store::load_settings(*app->db).theme, "dark-violet");
}

// --- log ---

TEST_F(SettingsCommands, ListLogGivesTheNewest500AndFilters) {
    for (int i = 1; i <= 501; ++i)
        store::log_info(*app->db, "Test", fmt::format("Zeile {}", i));
    store::log_warn(*app->db, "Updates", "Server FEHLT");

    Answer all = call("list_log", Value{{"level", nullptr}, {"search", ""}});
    ASSERT_TRUE(all.resolved) << all.text();
    ASSERT_EQ(all.value.size(), 500u);
    EXPECT_EQ(all.value[0]["message"], "Server FEHLT");
    EXPECT_EQ(all.value[499]["message"], "Zeile 3");

    // Lower-case "fehlt" has to find "FEHLT", so the search ignores case; the level filter applies
    // along with it.
    Answer found = call("list_log", Value{{"level", "warn"}, {"search", "fehlt"}});
    ASSERT_EQ(found.value.size(), 1u);
    EXPECT_EQ(found.value[0]["area"], "Updates");
}

TEST_F(SettingsCommands, ExportLogWritesOldestFirstAndAnEmptyLogAsAnEmptyFile) {
    auto path = dir / "log.txt";
    shell.dialogs.answer = DialogChoice::chosen(path);

    // An empty log still counts as exported: the answer is true and the file is created. Its
    // existence is checked separately from its content.
    EXPECT_EQ(call("export_log").value, Value(true));
    EXPECT_TRUE(called("dialogs.save Text txt Pelvaro-Protokoll.txt"));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(test::read_file(path), "");

    store::log_info(*app->db, "A", "erste");
    store::log_warn(*app->db, "B", "zweite\tmit Tab");
    EXPECT_EQ(call("export_log").value, Value(true));
    // The second export replaces the file. Columns are separated by tabs, so the tab inside the
    // message becomes a space, or the row would gain a column. Times are local: 23:30 UTC is 00:30
    // on the next day in Berlin, with the offset written out.
    EXPECT_EQ(test::read_file(path), "2023-11-15T00:30:00+01:00\tinfo\tA\terste\r\n"
                                     "2023-11-15T00:30:00+01:00\twarn\tB\tzweite mit Tab\r\n");
}

// --- backups ---

TEST_F(SettingsCommands, ListBackupsNewestFirstOnlyLowerCaseDb) {
    EXPECT_EQ(call("list_backups").value, Value::array()); // no folder yet

    auto folder = data_dir / "backups";
    fs::create_directories(folder);
    // The number sets both age and size: "neu.db" gets 3 bytes and is 10 - 3 = 7 hours old. The
    // two names that must be left out are the newest files, so they would head the list if the
    // filter let them through.
    const std::vector<std::pair<std::string, int>> files{
        {"alt.db", 1}, {"neu.db", 3}, {"mitte.db", 2}, {"GROSS.DB", 4}, {"weiter.db.bak", 5}};
    for (const auto& [name, hour] : files) {
        test::write_file(folder / name, std::string(static_cast<std::size_t>(hour), 'x'));
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(10 - hour));
    }

    Answer answer = call("list_backups");

    ASSERT_TRUE(answer.resolved) << answer.text();
    std::vector<std::string> names;
    for (const auto& file : answer.value)
        names.push_back(file["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"neu.db", "mitte.db", "alt.db"}));
    EXPECT_EQ(answer.value[0]["size"], 3);
}

TEST_F(SettingsCommands, CreateBackupInTheFolderOrAChosenFile) {
    EXPECT_EQ(call("create_backup", Value{{"external", false}}).value, Value(true));
    // The name is built from local time, so the late evening of the 14th in UTC gives the 15th at
    // 00:30:00.
    ASSERT_EQ(backups(), (std::vector<std::string>{"20231115-003000-manuell.db"}));
    EXPECT_EQ(must(store::check_backup(data_dir / "backups" / backups()[0])), 1);

    // An old file of the chosen name is replaced, not written into.
    auto chosen = dir / "extern.db";
    test::write_file(chosen, std::string(100000, 'x'));
    shell.dialogs.answer = DialogChoice::chosen(chosen);
    EXPECT_EQ(call("create_backup", Value{{"external", true}}).value, Value(true));
    EXPECT_TRUE(called("dialogs.save Pelvaro-Backup db Pelvaro-Backup-2023-11-15.db"));
    EXPECT_EQ(must(store::check_backup(chosen)), 1);

    // Both kinds of backup write the same row; the chosen path does not appear in it.
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"Backup: Backup erstellt.", "Backup: Backup erstellt."}));
}

TEST_F(SettingsCommands, CreateBackupCancelledOrNotLocalWritesNothing) {
    // The unset dialog answer counts as cancelled and gives false. A place that is not local is an
    // error instead, passed on with the dialog's own text.
    EXPECT_EQ(call("create_backup", Value{{"external", true}}).value, Value(false));
    shell.dialogs.answer = DialogChoice::not_local("Keine lokale Datei.");
    EXPECT_EQ(call("create_backup", Value{{"external", true}}).text(), "Keine lokale Datei.");
    EXPECT_TRUE(log_messages().empty());
}

TEST_F(SettingsCommands, RestoreBackupRefusesWhileASessionIsActiveBeforeAnythingElse) {
    start_session();
    // The name is invalid too, yet the answer speaks of the active profile, so that check comes
    // first. The null name below would otherwise open a dialog.
    EXPECT_EQ(call("restore_backup", Value{{"name", "../fremd.db"}}).text(), kRestoreBlocked);
    EXPECT_EQ(call("restore_backup", Value{{"name", nullptr}}).text(), kRestoreBlocked);
    EXPECT_FALSE(called_any("dialogs."));
    EXPECT_TRUE(backups().empty());
}

TEST_F(SettingsCommands, RestoreBackupRefusesNamesOutsideTheFolderAndBadFilesWithoutASafetyCopy) {
    // A real backup beside the folder, where a climbing name would find it.
    must(store::backup_database(*app->db, data_dir / "fremd.db"));
    fs::create_directories(data_dir / "backups");
    test::write_file(data_dir / "backups" / "leer.db", "keine Datenbank");
    fs::create_directories(data_dir / "backups" / "ordner.db");
    struct Case {
        std::string name;
        std::string error;
    };
    // Backslashes, a drive prefix and a bare ".." are refused as names, before a file is looked
    // for. "leer.db" exists but holds plain text, and "ordner.db" is a folder, which counts as not
    // found.
    const std::vector<Case> cases{
        {"../fremd.db", "Ungültiger Dateiname."},
        {"..\\fremd.db", "Ungültiger Dateiname."},
        {"C:fremd.db", "Ungültiger Dateiname."},
        {"..", "Ungültiger Dateiname."},
        {"leer.db", "Die Datei ist keine gültige Pelvaro-Sicherung."},
        {"fehlt.db", "Die Sicherung „fehlt.db“ wurde nicht gefunden."},
        {"ordner.db", "Die Sicherung „ordner.db“ wurde nicht gefunden."},
    };
    for (const auto& c : cases) {
        Answer answer = call("restore_backup", Value{{"name", c.name}});
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_TRUE(answer.text().starts_with(c.error)) << c.name << ": " << answer.text();
    }
    // Just the two entries made above are left: a failed restore must not leave a safety copy
    // behind.
    EXPECT_EQ(backups(), (std::vector<std::string>{"leer.db", "ordner.db"}));
    EXPECT_TRUE(shell.windows.emitted.empty());
}

TEST_F(SettingsCommands, RestoreBackupCancelledDialogMakesNoSafetyCopy) {
    Answer answer = call("restore_backup", Value{{"name", nullptr}});
    EXPECT_EQ(answer.value, Value(false));
    EXPECT_TRUE(called("dialogs.open Pelvaro-Backup db"));
    EXPECT_TRUE(backups().empty());
}

TEST_F(SettingsCommands, RestoreBackupKeepsASafetyCopyRestoresAndTellsThePages) {
    auto settings = store::load_settings(*app->db);
    // Three states can be told apart by this key: KeyJ goes into the backup, KeyK is live when the
    // restore begins. Afterwards KeyJ must be live and KeyK must be found in the safety copy.
    settings.hotkeys["overlay"] = "Ctrl+Alt+KeyJ";
    must(store::store_settings(*app->db, settings));
    fs::create_directories(data_dir / "backups");
    must(store::backup_database(*app->db, data_dir / "backups" / "alt.db"));
    settings.hotkeys["overlay"] = "Ctrl+Alt+KeyK";
    must(store::store_settings(*app->db, settings));

    Answer answer = call("restore_backup", Value{{"name", "alt.db"}});

    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.value, Value(true));
    EXPECT_EQ(store::load_settings(*app->db).hotkeys.at("overlay"), "Ctrl+Alt+KeyJ");
    // The row is read from the restored database, so it was written after the content was
    // replaced; written earlier, it would have been lost with the old state.
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"Backup: Backup wiederhergestellt."}));
    EXPECT_TRUE(shell.hotkeys.registered.contains("Ctrl+Alt+KeyJ"));
    EXPECT_EQ(events(), (std::vector<std::string>{"hotkeys-applied", "settings-changed", "session-changed"}));
    // Index 1 is the settings-changed event. Its payload must already show the restored settings,
    // not those from before.
    EXPECT_EQ(must(store::settings_from_text(shell.windows.emitted[1].payload)).hotkeys.at("overlay"), "Ctrl+Alt+KeyJ");

    // The safety copy holds the state from before.
    ASSERT_EQ(backups(), (std::vector<std::string>{"20231115-003000-vor-wiederherstellung.db", "alt.db"}));
    // The sorted list puts names starting with a digit before letters, so the first entry is the
    // safety copy.
    auto safety = must(store::open_database(data_dir / "backups" / backups()[0], clock));
    EXPECT_EQ(store::load_settings(*safety).hotkeys.at("overlay"), "Ctrl+Alt+KeyK");
}

// --- files and facts ---

TEST_F(SettingsCommands, OpenDataDirAndLicensesThroughTheLauncher) {
    EXPECT_TRUE(call("open_data_dir").value.is_null());
    EXPECT_TRUE(called("launcher.open " + data_dir.string()));
    EXPECT_TRUE(call("open_licenses").value.is_null());
    EXPECT_TRUE(called("launcher.open_file /opt/pelvaro/Lizenzen.txt"));

    // The error stays set for both calls. The message names the path that could not be opened and
    // leaves out the launcher's own text.
    shell.launcher.error = base::IoError{2, "Datei nicht gefunden"};
    EXPECT_EQ(call("open_data_dir").text(), data_dir.string() + " konnte nicht gestartet werden.");
    EXPECT_EQ(call("open_licenses").text(), "/opt/pelvaro/Lizenzen.txt konnte nicht gestartet werden.");

    // Without the program's path there is no folder to look for the licences in, and the command
    // answers with the system's text for a missing file.
    shell.self.program.reset();
    Answer no_folder = call("open_licenses");
    EXPECT_FALSE(no_folder.resolved);
    EXPECT_EQ(no_folder.text(), *base::core_error_source(base::io_error_from_errno(ENOENT)));
}

TEST_F(SettingsCommands, AppInfoHandsTheUpdateOutcomeOutOnce) {
    Answer first = call("app_info");
    ASSERT_TRUE(first.resolved) << first.text();
    Value expected{
        {"dataDir", data_dir.string()},
        {"icons",
         {"gamepad", "crosshair", "bolt", "broadcast", "desktop", "trophy", "shield", "rocket", "headset", "moon"}},
        {"kinds", {"gaming", "performance", "streaming", "desktop", "custom"}},
        {"outcome", update::outcome_to_json(kOutcome)},
        {"presentmon", false},
        {"updateKey", !update::builtin_public_key().empty()},
        {"version", std::string(kAppVersion)},
    };
    EXPECT_EQ(base::json::write_compact(first.value), base::json::write_compact(expected));

    Answer second = call("app_info");
    // The outcome is used up by the first call; everything else has to stay the same.
    expected["outcome"] = nullptr;
    EXPECT_EQ(base::json::write_compact(second.value), base::json::write_compact(expected));
}

// On a simulated machine of the test's own, whose ProgramFiles the test fills.
using AppInfoOnTheMachine = test::IpcTest;

TEST_F(AppInfoOnTheMachine, SaysWhetherPresentMonIsInItsPlace) {
    auto program_files = sim->environment().variable("ProgramFiles");
    ASSERT_TRUE(program_files.has_value());
    const auto file =
        sim->environment().native_path(*program_files + R"(\NVIDIA Corporation\FrameViewSDK\bin\PresentMon_x64.exe)");
    EXPECT_EQ(call("app_info").value["presentmon"], false);
    // Creates the parent folders as well. The remove below takes away the last, empty folder
    // alone, so the file can then be written in its place.
    fs::create_directories(file);
    EXPECT_EQ(call("app_info").value["presentmon"], false) << "a folder of that name is no program";
    fs::remove(file);
    test::write_file(file, "MZ");
    EXPECT_EQ(call("app_info").value["presentmon"], true);
}

TEST_F(SettingsCommands, UninstallGuardsInOrderAndLogsOnlyWhenItTries) {
    // The install folder is still empty, so the uninstaller is missing too; the text about the
    // active profile shows which check comes first.
    start_session();
    EXPECT_EQ(call("uninstall", Value{{"deleteData", false}}).text(),
              "Bitte zuerst das aktive Profil deaktivieren, damit alle Einstellungen zurückgesetzt sind.");
    must(engine::finish_session(*app->db, must(engine::active_session(*app->db))->id));

    const std::string missing =
        "Der Deinstaller fehlt. Bitte entferne Pelvaro über die Windows-Einstellungen unter „Installierte Apps“.";
    EXPECT_EQ(call("uninstall", Value{{"deleteData", false}}).text(), missing);
    fs::create_directories(install_dir / "uninstall.exe"); // a folder is no uninstaller
    EXPECT_EQ(call("uninstall", Value{{"deleteData", false}}).text(), missing);

    EXPECT_TRUE(shell.launcher.started.empty());
    EXPECT_TRUE(log_messages().empty());
    EXPECT_TRUE(shell.loop.exit_codes.empty());
}

TEST_F(SettingsCommands, UninstallWaitsForARunningMeasurementBeforeAnythingElse) {
    test::write_file(install_dir / "uninstall.exe", "MZ");
    start_session();
    // The session is active and the uninstaller is present, so the measurement has to win over the
    // session check. Once the session has ended, the running measurement alone must still refuse.
    app->bench_run.set(RunningBench{.status = {.phase = "recording", .game = "Spiel", .source = "rtss"}});
    const std::string refused(kMeasurementRuns);
    EXPECT_EQ(call("uninstall", Value{{"deleteData", true}}).text(), refused);
    must(engine::finish_session(*app->db, must(engine::active_session(*app->db))->id));
    EXPECT_EQ(call("uninstall", Value{{"deleteData", true}}).text(), refused) << "also with no profile active";

    EXPECT_TRUE(shell.launcher.started.empty());
    EXPECT_TRUE(log_messages().empty());
    EXPECT_TRUE(shell.loop.exit_codes.empty());
    EXPECT_TRUE(fs::exists(data_dir / "pelvaro.db"));
    EXPECT_TRUE(app->bench_run.get().has_value()) << "the run goes on";
}

TEST_F(SettingsCommands, UninstallStartsTheUninstallerAndEnds) {
    const auto uninstaller = install_dir / "uninstall.exe";
    test::write_file(uninstaller, "MZ");
    struct Case {
        bool delete_data;
        std::vector<std::string> arguments;
        std::string row;
    };
    const std::vector<Case> cases{
        {false, {"/P"}, "App: Deinstallation gestartet, Daten bleiben erhalten."},
        {true, {"/P", "/DELETEAPPDATA"}, "App: Deinstallation gestartet, Daten werden gelöscht."},
    };
    for (const auto& c : cases) {
        // The launcher's and the loop's records are cleared between the cases, but the log keeps
        // growing, which is why the newest row is compared. The fake loop merely notes the exit
        // code, so a second uninstall can follow in the same App.
        shell.launcher.started.clear();
        shell.loop.exit_codes.clear();
        Answer answer = call("uninstall", Value{{"deleteData", c.delete_data}});
        EXPECT_TRUE(answer.value.is_null()) << answer.text();
        ASSERT_EQ(shell.launcher.started.size(), 1u);
        EXPECT_EQ(shell.launcher.started[0], (test::FakeLauncher::Started{uninstaller, c.arguments, std::nullopt}));
        EXPECT_EQ(shell.loop.exit_codes, std::vector<int>{0});
        EXPECT_EQ(log_messages().front(), c.row);
    }
}

TEST_F(SettingsCommands, UninstallThatCannotStartKeepsRunningAndItsLogRow) {
    test::write_file(install_dir / "uninstall.exe", "MZ");
    shell.launcher.error = base::IoError{13, "Zugriff verweigert"};

    EXPECT_EQ(call("uninstall", Value{{"deleteData", true}}).text(),
              "Der Deinstaller konnte nicht gestartet werden (Zugriff verweigert).");
    EXPECT_TRUE(shell.loop.exit_codes.empty());
    // The row is written before the start is attempted, so it remains when the start fails. The
    // program must not end in that case, or the user would be left with neither the App nor a
    // running uninstaller.
    EXPECT_EQ(log_messages(), (std::vector<std::string>{"App: Deinstallation gestartet, Daten werden gelöscht."}));
}

// --- login autostart ---

TEST_F(SettingsCommands, SetAutostartLogsEachSwitchAndReportsTheAddOnsFailure) {
    EXPECT_EQ(call("get_autostart").value, Value(false));
    EXPECT_TRUE(call("set_autostart", Value{{"on", true}}).value.is_null());
    // Switching on twice is no error and gives a second row, so the log records requests rather
    // than changes.
    EXPECT_TRUE(call("set_autostart", Value{{"on", true}}).value.is_null());
    EXPECT_EQ(call("get_autostart").value, Value(true));
    EXPECT_TRUE(call("set_autostart", Value{{"on", false}}).value.is_null());
    EXPECT_FALSE(shell.login_autostart.enabled);
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"Einstellungen: Windows-Autostart aus", "Einstellungen: Windows-Autostart ein",
                                        "Einstellungen: Windows-Autostart ein"}));

    // Setting puts its own words in front of the failure, while reading passes the bare text on. A
    // failed switch leaves no row, so the count stays at three.
    shell.login_autostart.error = "Kein Schreibrecht";
    EXPECT_EQ(call("set_autostart", Value{{"on", true}}).text(),
              "Autostart konnte nicht geändert werden: Kein Schreibrecht");
    EXPECT_EQ(call("get_autostart").text(), "Kein Schreibrecht");
    EXPECT_EQ(log_messages().size(), 3u);
}

} // namespace
} // namespace pelvaro::app
