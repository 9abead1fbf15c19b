/*
 * Sends profile, session, sharing and prompt commands through the IPC dispatcher and checks each
 * answer together with its side effects: events to the pages, tray refreshes, log rows, stored
 * records and a registry value on the simulated machine. The usual path is to store a profile with
 * one measure, plan it, activate it with the plan's fingerprint and selected keys, and deactivate
 * it, which puts the value back or leaves a conflict if it was changed meanwhile. Tests that just
 * need an active session write one straight into the store. Events and log lines pile up during a
 * test, so later steps compare with counts taken shortly before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine/game_decision.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/engine/share_file.hpp"
#include "core/store/log.hpp"
#include "core/store/themes.hpp"
#include "core/system/measures/measures.hpp"
#include "pelvaro/platform/elevation.hpp"
#include "pelvaro/platform/machine.hpp"
#include "pelvaro/sim/sim_machine.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"
#include "tests/support/log_rows.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::app {
namespace {

using test::Answer;
using test::must;
using test::Value;

constexpr std::string_view kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr std::string_view kChanged = "Das Profil wurde inzwischen geändert. Bitte die Änderungen erneut prüfen.";

// The commands through the real dispatcher on the fixture's simulated machine, with a tray
// icon whose menu the commands rebuild.
class ProfileCommands : public test::IpcTest {
protected:
    // The icon is created before the first command, because the refreshes counted by these tests
    // go to the menu of the icon named "main".
    ProfileCommands() { must(shell.tray.create(TrayIconOptions{.id = "main"})); }
    // A command task still at work would otherwise use the app while the fixture is being
    // destroyed.
    void TearDown() override { ASSERT_TRUE(wait_for_command_tasks(test::kAnswerDeadline)); }

    // A stored profile of one measure that this program may change without administrator rights.
    engine::Profile profile(std::string_view name) {
        auto p = engine::new_default_profile(name, "", "bolt", "#8B5CF6", "custom");
        p.measures.push_back({"win.transparency", true});
        // The stored copy is returned because the commands need the id under which it was saved.
        return must(engine::store_profile(*app->db, p, false));
    }

    // As the main window does it: the plan, then activation with its fingerprint and its items.
    Answer activate(const engine::Profile& p, std::string_view trigger = "manual") {
        // A plan that fails is reported with EXPECT, since gtest's ASSERT cannot be used in a
        // function that returns a value. The answer of the activation is left for the caller to
        // check.
        auto plan = call("plan_profile", Value{{"id", p.id}});
        EXPECT_TRUE(plan.resolved) << plan.text();
        // Just the items that the plan itself marks as selected are sent back, as if the user had
        // confirmed its preselection unchanged.
        Value keys = Value::array();
        for (const auto& item : plan.value["items"])
            if (item["selected"] == true)
                keys.push_back(item["key"]);
        // Moves the fake clock on, so that several activations in one test do not fall on the same
        // time.
        clock.advance(std::chrono::seconds(1));
        return call(
            "activate_profile",
            Value{{"id", p.id}, {"fingerprint", plan.value["fingerprint"]}, {"selected", keys}, {"trigger", trigger}});
    }

    // An active session without touching the machine, for the refusals.
    std::string mark_active(const engine::Profile& p) {
        return must(engine::start_session(*app->db, p.id, p.name, "Von Hand"));
    }

    // Writes to the registry directly, past the engine, so the engine later finds a value it did
    // not set itself.
    void someone_else_sets_transparency(std::uint32_t value) {
        auto key = must(sim->registry().create_key(platform::Hive::current_user, kPersonalize));
        must(sim->registry().set_value(key, "EnableTransparency", platform::reg_dword(value)));
    }
    Value transparency() { return must(system::read_measure("win.transparency")).value; }

    // Counts from the start of the test, since the fake windows keep each event they were sent.
    std::size_t events(std::string_view name) const {
        return std::ranges::count(shell.windows.emitted, name, &test::FakeWindows::Emitted::event);
    }
    std::size_t tray_refreshes() const { return std::ranges::count(shell.log, "tray.set_menu main"); }
    bool logged(std::string_view line) const { return std::ranges::find(shell.log, line) != shell.log.end(); }

    // The log rows of one area, oldest first.
    std::vector<std::string> rows(std::string_view area) { return test::log_messages(*app->db, area); }

    std::size_t stored_count() { return must(engine::load_profiles(*app->db)).size(); }
};

// --- plan, activation, restore ----------------------------------------------------------------

TEST_F(ProfileCommands, PlanActivateAndDeactivateIsTheWholeRoad) {
    auto p = profile("Eins");
    // Read before the activation, as the value that the deactivation has to bring back.
    const Value before = transparency();

    auto activated = activate(p);
    ASSERT_TRUE(activated.resolved) << activated.text();
    const Value session = activated.value["session"];
    EXPECT_EQ(session["status"], "active");
    // The trigger is sent as "manual" but recorded as the wording shown to the user.
    EXPECT_EQ(session["trigger"], "Von Hand");
    ASSERT_EQ(activated.value["items"].size(), 1u);
    EXPECT_EQ(activated.value["items"][0]["status"], "applied");
    EXPECT_NE(transparency(), before);
    EXPECT_EQ(events("session-changed"), 1u);
    EXPECT_EQ(shell.tray.menu.at(0).text, "Aktiv: Eins");
    EXPECT_TRUE(logged("tray.set_tooltip main Pelvaro – Eins"));
    EXPECT_EQ(call("active_report").value, activated.value);
    // An origin is listed as long as a change of the program is in force; after the restore the
    // list is empty again.
    auto origins = call("list_origins");
    ASSERT_EQ(origins.value.size(), 1u) << origins.text();
    EXPECT_EQ(origins.value[0]["ref"], "win.transparency");

    auto restored = call("deactivate_profile");
    ASSERT_TRUE(restored.resolved) << restored.text();
    // Deactivating closes the existing session under its id and does not open a second one.
    EXPECT_EQ(restored.value["session"]["id"], session["id"]);
    EXPECT_EQ(restored.value["session"]["status"], "restored");
    EXPECT_EQ(transparency(), before);
    EXPECT_EQ(events("session-changed"), 2u);
    EXPECT_EQ(shell.tray.menu.at(0).text, "Kein Profil aktiv");
    EXPECT_TRUE(call("active_report").value.is_null());
    EXPECT_EQ(call("list_origins").text(), "[]");
    // A finished session is no longer the active report, but its report can still be read by id
    // and equals the answer of the deactivation.
    EXPECT_EQ(call("session_report", Value{{"id", session["id"]}}).value, restored.value);
    auto sessions = call("list_sessions");
    ASSERT_EQ(sessions.value.size(), 1u);
    EXPECT_EQ(sessions.value[0]["status"], "restored");

    // Nothing active any more: no restore, no event, no tray.
    const auto refreshes = tray_refreshes();
    // With nothing active the command still succeeds and answers null, so a page may send it
    // twice.
    auto again = call("deactivate_profile");
    ASSERT_TRUE(again.resolved) << again.text();
    EXPECT_TRUE(again.value.is_null());
    EXPECT_EQ(events("session-changed"), 2u);
    EXPECT_EQ(tray_refreshes(), refreshes);
}

TEST_F(ProfileCommands, OnlyTheExactWordGameRecordsAGameStart) {
    // The comparison is exact: another case, a trailing blank or an empty text is recorded as
    // started by hand and is not refused.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"game", "Spielstart"}, {"Game", "Von Hand"},   {"GAME", "Von Hand"},
        {"game ", "Von Hand"},  {"manual", "Von Hand"}, {"", "Von Hand"},
    };
    auto p = profile("Eins");
    // The profile is not deactivated between the rounds, so from the second on each activation
    // finds a session that is still active and has to end it first.
    for (const auto& [trigger, recorded] : cases) {
        auto answer = activate(p, trigger);
        ASSERT_TRUE(answer.resolved) << trigger << ": " << answer.text();
        EXPECT_EQ(answer.value["session"]["trigger"], recorded) << "trigger \"" << trigger << "\"";
        EXPECT_EQ(must(engine::active_session(*app->db))->trigger, recorded);
    }
    // Each activation restored the one before it.
    EXPECT_EQ(events("session-changed"), cases.size());
    EXPECT_EQ(tray_refreshes(), cases.size());
    // The first row belongs to the first case, the one sent as "game", and names the recorded
    // trigger in brackets.
    EXPECT_EQ(rows("Profil").front(), "Aktiviere „Eins“ mit 1 Änderungen (Spielstart).");
}

TEST_F(ProfileCommands, AFailedEngineOperationStillTellsThePages) {
    auto p = profile("Eins");
    struct Case {
        std::string command;
        Value args;
        std::string error; // empty: the engine's own text, not checked here
        bool tray;
    };
    // The last field says whether the tray is refreshed as well. An activation may have ended the
    // previous session before it failed, so the menu is rebuilt even then; settling an item or
    // retrying a restore sends the event alone.
    const std::vector<Case> cases{
        {"activate_profile",
         {{"id", p.id}, {"fingerprint", "000000000000000000000000"}, {"selected", Value::array()}, {"trigger", "game"}},
         std::string(kChanged),
         true},
        {"activate_profile",
         {{"id", "fehlt"}, {"fingerprint", ""}, {"selected", Value::array()}, {"trigger", ""}},
         "Das Profil wurde nicht gefunden.",
         true},
        {"resolve_item", {{"id", 9999}, {"force", false}}, "", false},
        {"retry_restore", {{"sessionId", "fehlt"}}, "", false},
    };
    for (const auto& c : cases) {
        // Both counts are taken anew in each round, so a row is judged by its own call and not by
        // those before it.
        const auto sent = events("session-changed");
        const auto refreshes = tray_refreshes();
        auto answer = call(c.command, c.args);
        EXPECT_FALSE(answer.resolved) << c.command;
        if (!c.error.empty()) {
            EXPECT_EQ(answer.text(), c.error) << c.command;
        }
        EXPECT_EQ(events("session-changed"), sent + 1) << c.command;
        EXPECT_EQ(tray_refreshes(), refreshes + (c.tray ? 1 : 0)) << c.command;
    }
    EXPECT_FALSE(must(engine::active_session(*app->db)).has_value());

    // reset_all fails once the sessions cannot be read, and still sends and refreshes.
    must(app->db->lock()->exec("DROP TABLE session_items; DROP TABLE sessions;"));
    const auto sent = events("session-changed");
    const auto refreshes = tray_refreshes();
    // This has to be the last step: with both tables dropped, no session could be read or started
    // afterwards.
    auto reset = call("reset_all", Value{{"overwrite", Value::array()}});
    EXPECT_FALSE(reset.resolved);
    EXPECT_EQ(events("session-changed"), sent + 1);
    EXPECT_EQ(tray_refreshes(), refreshes + 1);
}

TEST_F(ProfileCommands, AnUnknownIdIsAnsweredWithWhatWasNotFound) {
    // Something of each kind is stored, so only the id is wrong.
    auto p = profile("Eins");
    // The profile is activated and restored so that a session with an item exists. A lookup that
    // took whatever record it found would then succeed where it must be refused.
    auto session = activate(p);
    ASSERT_TRUE(session.resolved) << session.text();
    ASSERT_TRUE(call("deactivate_profile").resolved);
    store::Theme theme{.id = "", .name = "Nacht", .colors = {}};
    for (auto key : store::kThemeColorKeys)
        theme.colors[std::string(key)] = "#112233";
    must(store::store_theme(*app->db, theme));

    struct Case {
        std::string command;
        Value args;
        std::string answer;
        // Refusal is the default, so just the two rows at the end that change nothing and still
        // succeed have to say true.
        bool resolved = false;
    };
    const std::string no_profile = "Das Profil wurde nicht gefunden.";
    const std::string no_session = "Die Sitzung wurde nicht gefunden.";
    const std::string no_item = "Eintrag nicht gefunden.";
    // Switching an unknown measure on and off gives different texts: switching on looks for the
    // measure, switching off for a stored change to undo.
    const std::vector<Case> cases{
        {"session_report", {{"id", "fehlt"}}, no_session},
        {"retry_restore", {{"sessionId", "fehlt"}}, no_session},
        {"resolve_item", {{"id", 9999}, {"force", false}}, no_item},
        {"resolve_item", {{"id", 9999}, {"force", true}}, no_item},
        {"plan_profile", {{"id", "fehlt"}}, no_profile},
        {"activate_profile",
         {{"id", "fehlt"}, {"fingerprint", ""}, {"selected", Value::array()}, {"trigger", "manual"}},
         no_profile},
        {"duplicate_profile", {{"id", "fehlt"}}, no_profile},
        {"delete_profile", {{"id", "fehlt"}}, no_profile},
        {"restore_backup", {{"name", "fehlt.db"}}, "Die Sicherung „fehlt.db“ wurde nicht gefunden."},
        {"set_measure", {{"id", "fehlt"}, {"on", true}}, "Unbekannte Maßnahme „fehlt“."},
        {"set_measure", {{"id", "fehlt"}, {"on", false}}, "Dafür ist keine Änderung gespeichert."},
        // Unknown ids that are left out or that change nothing.
        {"export_profiles", {{"ids", Value::array({"fehlt"})}, {"withLook", false}}, "Es ist kein Profil ausgewählt."},
        {"delete_theme", {{"id", "fehlt"}}, "null", true},
        {"unmute", {{"profileId", "fehlt"}}, "0", true},
    };
    // The text of an answer serves for both outcomes: the message of a refusal, or the result as
    // JSON, such as "null" for the theme and "0" for the muted games.
    for (const auto& c : cases) {
        auto answer = call(c.command, c.args);
        EXPECT_EQ(answer.resolved, c.resolved) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.text(), c.answer) << c.command << " " << c.args.dump();
    }
    // Nothing was changed on the way to the refusals.
    EXPECT_EQ(stored_count(), 1u);
    EXPECT_EQ(must(store::load_themes(*app->db)).size(), 1u);
    auto sessions = call("list_sessions");
    ASSERT_EQ(sessions.value.size(), 1u);
    EXPECT_EQ(sessions.value[0]["status"], "restored");
}

TEST_F(ProfileCommands, ConflictsAreSettledByResolveRetryAndReset) {
    auto p = profile("Eins");
    const Value original = transparency();

    // Someone else changes the value while the profile is active: the restore leaves a conflict.
    ASSERT_TRUE(activate(p).resolved);
    // This Windows setting takes 0 or 1, so 2 can be confused neither with the original value nor
    // with the one the profile set.
    someone_else_sets_transparency(2);
    auto partial = call("deactivate_profile");
    ASSERT_EQ(partial.value["session"]["status"], "partial") << partial.text();
    ASSERT_EQ(partial.value["items"][0]["status"], "conflict");

    // Retrying finds the same foreign value; no tray refresh for it.
    auto refreshes = tray_refreshes();
    auto sent = events("session-changed");
    auto retried = call("retry_restore", Value{{"sessionId", partial.value["session"]["id"]}});
    ASSERT_TRUE(retried.resolved) << retried.text();
    EXPECT_EQ(retried.value["items"][0]["status"], "conflict");
    EXPECT_EQ(events("session-changed"), sent + 1);
    EXPECT_EQ(tray_refreshes(), refreshes);

    // Without force the foreign value stays where it is. The item is then settled as kept, and the
    // session counts as restored although the registry still says 2.
    auto kept = call("resolve_item", Value{{"id", partial.value["items"][0]["id"]}, {"force", false}});
    ASSERT_TRUE(kept.resolved) << kept.text();
    EXPECT_EQ(kept.value["items"][0]["status"], "kept");
    EXPECT_EQ(kept.value["session"]["status"], "restored");
    EXPECT_EQ(transparency(), Value::array({2}));
    // One event for the retry and one for this decision; the tray has been refreshed for neither.
    EXPECT_EQ(events("session-changed"), sent + 2);
    EXPECT_EQ(tray_refreshes(), refreshes);

    // Once more, settled by the reset with the foreign value overwritten.
    ASSERT_TRUE(activate(p).resolved);
    // The second round starts from the kept 2, and a new foreign value makes the restore stop at a
    // conflict again.
    someone_else_sets_transparency(3);
    ASSERT_EQ(call("deactivate_profile").value["items"][0]["status"], "conflict");
    auto origins = call("list_origins");
    ASSERT_EQ(origins.value.size(), 1u) << origins.text();
    EXPECT_EQ(origins.value[0]["foreign"], true);
    refreshes = tray_refreshes();
    sent = events("session-changed");
    // The reset names the measures whose foreign value it may overwrite. The value has gone from
    // the original through the profile's, 2 and the profile's again to 3, and returns to the
    // original, not to the 2 found by the second activation.
    auto reset = call("reset_all", Value{{"overwrite", Value::array({"win.transparency"})}});
    ASSERT_TRUE(reset.resolved) << reset.text();
    ASSERT_EQ(reset.value.size(), 1u);
    EXPECT_EQ(reset.value[0]["ok"], true) << reset.text();
    EXPECT_EQ(transparency(), original) << "back to before the program's first change";
    EXPECT_EQ(events("session-changed"), sent + 1);
    // Unlike a retry or a decision about one item, the reset also rebuilds the tray menu.
    EXPECT_EQ(tray_refreshes(), refreshes + 1);
}

// --- editing profiles -------------------------------------------------------------------------

TEST_F(ProfileCommands, TheActiveProfileCannotBeSavedDeletedOrReplaced) {
    auto active = profile("Eins");
    auto other = profile("Zwei");
    // A session record is enough for these refusals; the measure itself is not applied.
    mark_active(active);
    const auto rows_before = rows("Profil");

    auto edited = active;
    edited.description = "geändert";
    auto saved = call("save_profile", Value{{"profile", engine::write_json(edited)}, {"consent", false}});
    EXPECT_FALSE(saved.resolved);
    EXPECT_EQ(saved.text(), "Das Profil ist gerade aktiv. Bitte zuerst deaktivieren, dann bearbeiten.");
    // Compared as a whole with the copy from before, so no part of the refused edit can have
    // reached the store.
    EXPECT_EQ(must(engine::get_profile(*app->db, active.id)), active);

    auto deleted = call("delete_profile", Value{{"id", active.id}});
    EXPECT_EQ(deleted.text(), "Das Profil ist gerade aktiv. Bitte zuerst deaktivieren.");
    EXPECT_FALSE(deleted.resolved);

    // The choices follow the order of the profiles in the file. The second one asks for a harmless
    // copy, but the refusal of the first stops the import as a whole, so the count stays at two.
    const auto file = must(engine::write_share_file({active, other}, true));
    auto replaced = call("import_profiles", Value{{"content", file}, {"choices", Value::array({"replace", "copy"})}});
    EXPECT_FALSE(replaced.resolved);
    EXPECT_EQ(replaced.text(), "Das aktive Profil kann nicht ersetzt werden. Bitte zuerst deaktivieren.");
    EXPECT_EQ(stored_count(), 2u);
    EXPECT_EQ(rows("Profil"), rows_before);

    // Everything else stays allowed while it is active.
    auto fresh = engine::new_default_profile("  Neu  ", "", "bolt", "#8B5CF6", "custom");
    auto created = call("save_profile", Value{{"profile", engine::write_json(fresh)}, {"consent", false}});
    ASSERT_TRUE(created.resolved) << created.text();
    // The name was sent with blanks around it and is stored trimmed.
    EXPECT_EQ(created.value["name"], "Neu");
    EXPECT_FALSE(created.value["id"].get<std::string>().empty());
    other.description = "anders";
    EXPECT_TRUE(call("save_profile", Value{{"profile", engine::write_json(other)}, {"consent", false}}).resolved);
    // The same file with the choices swapped is accepted: a copy leaves the active profile
    // untouched and gets a new name, while the replaced profile keeps its id.
    auto copied = call("import_profiles", Value{{"content", file}, {"choices", Value::array({"copy", "replace"})}});
    ASSERT_TRUE(copied.resolved) << copied.text();
    EXPECT_EQ(copied.value[0]["name"], "Eins (Import)");
    EXPECT_EQ(copied.value[1]["id"], other.id);
    EXPECT_TRUE(
        call("import_profiles", Value{{"content", file}, {"choices", Value::array({"skip", "skip"})}}).resolved);
    // One row for each call that succeeded, the import that skipped both included. The refused
    // calls have added none.
    EXPECT_EQ(rows("Profil"), (std::vector<std::string>{"„Neu“ gespeichert.", "„Zwei“ gespeichert.",
                                                        "2 Profil(e) importiert.", "0 Profil(e) importiert."}));
}

TEST_F(ProfileCommands, SavingAnswersTheStoredProfileAndPassesTheStoresRefusals) {
    auto p = engine::new_default_profile("Eins", "", "bolt", "#8B5CF6", "custom");
    // Activation without asking needs the user's consent, so this profile is refused until it is
    // saved with the consent flag.
    p.auto_mode = engine::AutoMode::auto_;
    auto refused = call("save_profile", Value{{"profile", engine::write_json(p)}, {"consent", false}});
    EXPECT_EQ(refused.text(), "Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden.");

    auto saved = call("save_profile", Value{{"profile", engine::write_json(p)}, {"consent", true}});
    ASSERT_TRUE(saved.resolved) << saved.text();
    auto stored = must(engine::get_profile(*app->db, saved.value["id"].get<std::string>()));
    EXPECT_EQ(saved.value, engine::write_json(stored));
    // The consent is stored as the fingerprint of the profile it was given for. Once the profile
    // changes, its fingerprint no longer matches and the old consent does not cover it. The two
    // can be equal here because storing the consent does not alter the fingerprint.
    EXPECT_EQ(stored.auto_consent, engine::compute_fingerprint(stored));

    // Names are compared without regard to case, so "EINS" collides with "Eins". The message
    // repeats the spelling that was sent.
    auto twin = engine::new_default_profile("EINS", "", "bolt", "#8B5CF6", "custom");
    EXPECT_EQ(call("save_profile", Value{{"profile", engine::write_json(twin)}, {"consent", false}}).text(),
              "Ein Profil namens „EINS“ gibt es schon.");
    EXPECT_EQ(rows("Profil"), std::vector<std::string>{"„Eins“ gespeichert."});
}

TEST_F(ProfileCommands, DeleteDuplicateAndFingerprint) {
    auto p = profile("Eins");
    // Stored so that the deletion further down has a muted game to remove along with the profile.
    ASSERT_OK(engine::mute_prompt(*app->db, "Rennen.exe", p.id));

    EXPECT_EQ(call("delete_profile", Value{{"id", "fehlt"}}).text(), "Das Profil wurde nicht gefunden.");
    EXPECT_TRUE(rows("Profil").empty());

    auto copy = call("duplicate_profile", Value{{"id", p.id}});
    ASSERT_TRUE(copy.resolved) << copy.text();
    EXPECT_EQ(copy.value["name"], "Eins (Kopie)");
    EXPECT_NE(copy.value["id"], p.id);
    EXPECT_EQ(stored_count(), 2u);
    EXPECT_TRUE(rows("Profil").empty()) << "duplicating writes no row";

    // The editor's unsaved state, not the stored one.
    auto unsaved = p;
    // Adds a measure to the copy alone. The fingerprint must follow what was sent, so it has to
    // differ from that of the stored profile.
    unsaved.measures.push_back({"gaming.mouse", true});
    auto fingerprint = call("profile_fingerprint", Value{{"profile", engine::write_json(unsaved)}});
    EXPECT_EQ(fingerprint.value, engine::compute_fingerprint(unsaved));
    EXPECT_NE(fingerprint.value, engine::compute_fingerprint(p));

    auto deleted = call("delete_profile", Value{{"id", p.id}});
    ASSERT_TRUE(deleted.resolved) << deleted.text();
    EXPECT_TRUE(deleted.value.is_null());
    // The copy remains, independent of the profile it was made from.
    EXPECT_EQ(stored_count(), 1u);
    EXPECT_EQ(call("muted_games").text(), "[]");
    EXPECT_EQ(rows("Profil"), std::vector<std::string>{"„Eins“ gelöscht."});
}

// --- share files ------------------------------------------------------------------------------

TEST_F(ProfileCommands, ExportOffersAFileNameAndWritesWhereTheUserChose) {
    // The colon and the slash cannot stand in a file name. In the suggestion each becomes an
    // underscore and the blank stays, giving "Rennen_ 2_3". With several profiles a fixed name is
    // suggested instead.
    auto one = profile("Rennen: 2/3");
    auto two = profile("Zwei");
    const auto target = machine_dir / "export.pelvaro";

    // Unknown ids are dropped first. Here nothing is left to export, so the refusal comes before a
    // dialog is opened.
    auto none = call("export_profiles", Value{{"ids", Value::array({"fehlt"})}, {"withLook", true}});
    EXPECT_EQ(none.text(), "Es ist kein Profil ausgewählt.");
    EXPECT_TRUE(std::ranges::none_of(shell.log, [](const auto& l) { return l.starts_with("dialogs."); }));

    shell.dialogs.answer = DialogChoice::cancelled();
    auto cancelled = call("export_profiles", Value{{"ids", Value::array({one.id})}, {"withLook", true}});
    // Cancelling is no error: the answer is false and no log row is written.
    EXPECT_EQ(cancelled.value, false);
    EXPECT_TRUE(logged("dialogs.save Pelvaro-Profil pelvaro Rennen_ 2_3.pelvaro"));
    EXPECT_TRUE(rows("Profil").empty());

    // A file that is there already: the dialog has asked, the content is replaced.
    test::write_file(target, std::string(5000, 'x'));
    shell.dialogs.answer = DialogChoice::chosen(target);
    // The unknown id in the middle is passed over, and the log row counts just the two profiles
    // that were written.
    auto written =
        call("export_profiles", Value{{"ids", Value::array({two.id, "fehlt", one.id})}, {"withLook", false}});
    EXPECT_EQ(written.value, true) << written.text();
    EXPECT_TRUE(logged("dialogs.save Pelvaro-Profil pelvaro Pelvaro-Profile.pelvaro"));
    // Opened in binary mode so that the bytes are compared as they stand, without translated line
    // ends.
    std::ifstream in(target, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    // In stored order, whatever the order of the ids.
    EXPECT_EQ(content, must(engine::write_share_file({one, two}, false)));
    EXPECT_EQ(rows("Profil").back(), "2 Profil(e) exportiert.");

    shell.dialogs.answer = DialogChoice::not_local("Keine lokale Datei.");
    EXPECT_EQ(call("export_profiles", Value{{"ids", Value::array({one.id})}, {"withLook", true}}).text(),
              "Keine lokale Datei.");
}

TEST_F(ProfileCommands, OpenImportReadsAtMostOneMebibyteAndStoresNothing) {
    auto p = profile("Eins");
    const auto file = machine_dir / "profile.pelvaro";

    shell.dialogs.answer = DialogChoice::cancelled();
    auto cancelled = call("open_import");
    ASSERT_TRUE(cancelled.resolved) << cancelled.text();
    EXPECT_TRUE(cancelled.value.is_null());
    EXPECT_TRUE(logged("dialogs.open Pelvaro-Profil pelvaro"));

    // Exactly the limit, padded with blanks, is read.
    auto other = engine::new_default_profile("Fremd", "", "bolt", "#8B5CF6", "custom");
    std::string text = must(engine::write_share_file({p, other}, true));
    // Blanks at the end do not change what the file means, so it can be brought to exactly the
    // limit and still be read.
    text.resize(engine::kShareFileMaxBytes, ' ');
    test::write_file(file, text);
    shell.dialogs.answer = DialogChoice::chosen(file);
    auto review = call("open_import");
    ASSERT_TRUE(review.resolved) << review.text();
    EXPECT_EQ(review.value["content"], text);
    ASSERT_EQ(review.value["previews"].size(), 2u);
    // The first profile is in the store and is recognised by its id; the second was created in
    // memory alone, so nothing existing is reported for it.
    EXPECT_EQ(review.value["previews"][0]["existing"], p.id);
    EXPECT_TRUE(review.value["previews"][1]["existing"].is_null());
    EXPECT_EQ(stored_count(), 1u);

    // One byte beyond the limit is enough for a refusal.
    test::write_file(file, text + " ");
    EXPECT_EQ(call("open_import").text(), "Die Datei ist zu groß.");
    // Well-formed JSON, but not a share file, so this refusal comes from the content and not from
    // the syntax.
    test::write_file(file, "{\"kein\": \"Profil\"}");
    EXPECT_FALSE(call("open_import").resolved);
    EXPECT_TRUE(rows("Profil").empty());
}

TEST_F(ProfileCommands, ImportChecksOnlyTheGivenChoicesThenLeavesTheCountToTheImport) {
    auto active = profile("Eins");
    mark_active(active);
    // Creating "Zwei" inside the call also stores it, which is why two profiles are expected at
    // the end.
    const auto file = must(engine::write_share_file({active, profile("Zwei")}, true));

    // The single choice skips the active profile and so passes the check against replacing it. The
    // import then finds one choice for two profiles and refuses.
    auto short_list = call("import_profiles", Value{{"content", file}, {"choices", Value::array({"skip"})}});
    EXPECT_EQ(short_list.text(), "Für jedes Profil muss eine Entscheidung vorliegen.");
    auto not_a_file = call("import_profiles", Value{{"content", "[]"}, {"choices", Value::array()}});
    EXPECT_FALSE(not_a_file.resolved);
    EXPECT_EQ(stored_count(), 2u);
}

// --- game-start prompts -----------------------------------------------------------------------

Value ask_notice(std::string_view profile_id) {
    // Just the profile id varies. Muting uses the exe from this notice, not the display name of
    // the game.
    return Value{
        {"type", "ask"}, {"profileId", profile_id}, {"profileName", "Eins"}, {"game", "Rennen"}, {"exe", "rennen.exe"}};
}

TEST_F(ProfileCommands, AnsweringAPromptTakesItClosesTheWindowAndActsOnce) {
    auto p = profile("Eins");
    EXPECT_TRUE(call("get_prompt").value.is_null());
    // The fake window has to exist for its closing to be seen. It is put back before "activate",
    // because the answer before has removed it.
    shell.windows.windows["prompt"] = {};

    // Nothing pending: the window closes, and "never" mutes nothing.
    auto idle = call("answer_prompt", Value{{"answer", "never"}});
    ASSERT_TRUE(idle.resolved) << idle.text();
    EXPECT_TRUE(idle.value.is_null());
    EXPECT_FALSE(shell.windows.exists("prompt"));
    EXPECT_EQ(call("muted_games").text(), "[]");

    // "never" twice for the same game and profile: one entry.
    for (int i = 0; i < 2; ++i) {
        app->pending_prompt.set(ask_notice(p.id));
        // Reading the prompt does not use it up, so the window can load it again; the answer is
        // what takes it away.
        EXPECT_EQ(call("get_prompt").value, ask_notice(p.id)) << "a copy, left pending";
        EXPECT_TRUE(call("answer_prompt", Value{{"answer", "never"}}).resolved);
        EXPECT_FALSE(app->pending_prompt.get().has_value());
    }
    // An entry is a pair of exe and profile, and the second "never" adds no duplicate. The log
    // still gets a row for each answer.
    EXPECT_EQ(call("muted_games").value, Value::array({Value::array({"rennen.exe", p.id})}));
    EXPECT_EQ(rows("Automatik"), std::vector<std::string>(2, "Für rennen.exe wird nicht mehr gefragt."));

    // "activate" hands the profile to the main window.
    app->pending_prompt.set(ask_notice(p.id));
    shell.windows.windows["prompt"] = {};
    ASSERT_TRUE(call("answer_prompt", Value{{"answer", "activate"}}).resolved);
    EXPECT_FALSE(shell.windows.exists("prompt"));
    EXPECT_TRUE(shell.windows.windows.at("main").visible);
    ASSERT_EQ(events("review-profile"), 1u);
    // Events carry compact JSON, so the id is expected in quotes and not as bare text.
    EXPECT_EQ(shell.windows.emitted.back().payload, base::json::write_compact(Value(p.id)));
    EXPECT_FALSE(must(engine::active_session(*app->db)).has_value()) << "the page activates, not the answer";

    // Anything else only takes the prompt away.
    app->pending_prompt.set(ask_notice("anderes"));
    // The notice is for another profile. An answer that is neither "never" nor "activate" adds no
    // muted game and sends no event to the main window.
    ASSERT_TRUE(call("answer_prompt", Value{{"answer", "ignore"}}).resolved);
    EXPECT_FALSE(app->pending_prompt.get().has_value());
    EXPECT_EQ(call("muted_games").value.size(), 1u);
    EXPECT_EQ(events("review-profile"), 1u);
}

TEST_F(ProfileCommands, UnmuteRemovesAProfilesEntriesAndCountsThem) {
    EXPECT_EQ(call("unmute", Value{{"profileId", "niemand"}}).value, 0);
    ASSERT_OK(engine::mute_prompt(*app->db, "a.exe", "p1"));
    ASSERT_OK(engine::mute_prompt(*app->db, "b.exe", "p1"));
    // The same game is muted for a second profile as well. Removing by profile must leave this
    // entry, so the count is 2 and "a.exe" stays for "p2".
    ASSERT_OK(engine::mute_prompt(*app->db, "a.exe", "p2"));
    EXPECT_EQ(call("muted_games").value.size(), 3u);
    EXPECT_EQ(call("unmute", Value{{"profileId", "p1"}}).value, 2);
    EXPECT_EQ(call("muted_games").value, Value::array({Value::array({"a.exe", "p2"})}));
}

} // namespace
} // namespace pelvaro::app
