// Program steps of activation and restore on a fake process table and the database's fake clock.

#include <gtest/gtest.h>

#include <mutex>

#include "core/engine/activation.hpp"
#include "core/engine/plan.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/restore.hpp"
#include "core/store/log.hpp"
#include "tests/support/engine_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using test::must;

constexpr const char* kDiscordPath = "C:\\Apps\\Discord\\Discord.exe";

// Gives each test an open session to record program steps in, plus short ways to fill the fake
// process table and to read back the recorded items and log lines. A test sets up processes,
// applies or restores a step, then looks at the item, the log and what the fakes were asked to do.
class ProgramSteps : public test::FakeEngineFixture {
protected:
    // The base has to be set up first, since the session is written to the database it provides.
    void SetUp() override {
        FakeEngineFixture::SetUp();
        session = must(start_session(*db, "p", "Profil", "Von Hand"));
    }
    // Discord with one child, 150 MB and a little more, no windows.
    static std::vector<platform::ProcessInfo> discord_running(std::string path = kDiscordPath) {
        // Explorer is the parent and must survive a close. The two Discord processes add up to 150
        // MB and one byte, so a message of "150 MB" shows that the size is not rounded up.
        return {{.pid = 100, .name = "explorer.exe", .path = "C:\\Windows\\explorer.exe"},
                {.pid = 200, .parent = 100, .name = "Discord.exe", .path = path, .memory = 100 * 1048576},
                {.pid = 201, .parent = 200, .name = "Discord.exe", .path = path, .memory = 50 * 1048576 + 1}};
    }
    test::FakeProcesses& procs() { return fake->processes_fake; }
    // A program file that starts and ends at once, so a relaunch spawns nothing that lingers.
    void put_program(const std::string& windows_path) {
        // Turns the Windows path into the place where the simulated drive keeps it, so the code
        // under test finds a real file under the Windows name.
        auto native = sim->environment().native_path(windows_path);
        std::filesystem::create_directories(native.parent_path());
        test::write_file(native, "#!/bin/sh\nexit 0\n");
        // The file is really run on a relaunch, so it needs the right to execute.
        std::filesystem::permissions(native, std::filesystem::perms::owner_all);
    }
    // Throws when nothing was recorded, because back() on an empty list is undefined.
    SessionItem last_item() {
        auto items = must(load_session_items(*db, session));
        if (items.empty())
            throw std::runtime_error("no item");
        return items.back();
    }
    std::size_t item_count() { return must(load_session_items(*db, session)).size(); }
    // Returns the messages of one level that match the search text, and checks along the way that
    // they belong to the area "Programme".
    std::vector<std::string> log(std::string level, std::string_view search) {
        std::vector<std::string> out;
        for (const auto& e : must(store::query_log(*db, level, search, 100))) {
            EXPECT_EQ(e.area, "Programme") << e.message;
            out.push_back(e.message);
        }
        return out;
    }

    // Id of the session opened in SetUp; the steps applied directly are recorded under it.
    std::string session;
};

TEST_F(ProgramSteps, CloseAndOptionalEndTheRunningProgram) {
    // Once a step is carried out, optional does the same as close. Table and forced list are
    // filled or emptied anew because the first round has ended the processes.
    for (auto behavior : {Behavior::close, Behavior::optional}) {
        procs().table = discord_running();
        procs().forced.clear();
        // The clock adds up its waits over the whole test, so only the difference belongs to this
        // round.
        const auto slept = clock.slept();
        ASSERT_OK(apply_program_rule(*engine, *db, session, {"Discord", "Discord.exe", std::nullopt, behavior}, 10));

        auto item = last_item();
        EXPECT_EQ(item.kind, "program");
        // The key is the lower-cased file name followed by a bar and the hint, which is empty
        // here.
        EXPECT_EQ(item.ref, "program:discord.exe|");
        EXPECT_EQ(item.title, "Discord");
        EXPECT_EQ(item.status, "applied");
        EXPECT_EQ(item.message, "Beendet (2 Prozesse, 150 MB)");
        EXPECT_EQ(base::json::write_compact(item.original),
                  R"({"path":"C:\\Apps\\Discord\\Discord.exe","app_id":null})");
        EXPECT_EQ(item.applied, "closed");
        EXPECT_EQ(item.before, "Lief");
        EXPECT_EQ(item.after, "Beendet");
        EXPECT_EQ(procs().forced, (std::vector<std::uint32_t>{200, 201})) << "no window: forced after one poll";
        EXPECT_EQ(clock.slept() - slept, 800ms) << "the waits run on the database's clock";
    }
    EXPECT_EQ(log("info", "Discord: "), (std::vector<std::string>{"Discord: Beendet (2 Prozesse, 150 MB)",
                                                                  "Discord: Beendet (2 Prozesse, 150 MB)"}));

    // exited between planning and applying: nothing to record
    ASSERT_OK(apply_program_rule(*engine, *db, session, {"Discord", "Discord.exe", std::nullopt, Behavior::close}, 10));
    // The table no longer holds a Discord, so the call succeeds without adding an item: still the
    // two from the loop.
    EXPECT_EQ(item_count(), 2u);
}

TEST_F(ProgramSteps, ACloseThatDoesNotWorkFailsTheStep) {
    // Two ways for a close to fail: a visible window that does not go away, or processes that
    // outlive being forced.
    struct Case {
        bool window_stays;
        bool survives_force;
        const char* message;
    };
    const Case cases[] = {
        {true, false, "Ein Fenster ist noch offen, etwa wegen einer Speichern-Abfrage. Es wurde nichts erzwungen."},
        {false, true, "Discord.exe ließ sich nicht beenden. Läuft es mit Adminrechten?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        procs().table = discord_running();
        procs().forced.clear();
        procs().survivors.clear();
        if (c.survives_force)
            procs().survivors = {200, 201};
        // Fakes keep their state between cases, so windows and survivors are reset before the case
        // sets its own.
        fake->windows_fake.windows.clear();
        if (c.window_stays)
            fake->windows_fake.windows = {{.handle = 1, .pid = 200, .visible = true}};
        // The call itself succeeds in both cases. The failure is kept in the item, so one stubborn
        // program does not break off an activation.
        ASSERT_OK(
            apply_program_rule(*engine, *db, session, {"Discord", "Discord.exe", std::nullopt, Behavior::close}, 5));
        auto item = last_item();
        EXPECT_EQ(item.status, "failed");
        EXPECT_EQ(item.message, c.message);
        EXPECT_EQ(item.original["path"], kDiscordPath) << "recorded before the close was tried";
        // True in both cases for opposite reasons: with the window open nothing was forced,
        // without it force was used and did not help.
        EXPECT_EQ(procs().forced.empty(), c.window_stays) << "an open window is never forced";
        EXPECT_EQ(log("warn", c.message), std::vector<std::string>{std::string("Discord: ") + c.message});
    }
}

TEST_F(ProgramSteps, StartRunsTheKnownPlace) {
    // The place is kept under the lower-cased name although the rule says Tool.exe. No file exists
    // at the path, so the start has to go through the app id, which Explorer opens from its
    // AppsFolder.
    engine->places["tool.exe"] = Launch{"C:\\Gone\\Tool.exe", "Vendor.Tool_1!App"};
    ASSERT_OK(apply_program_rule(*engine, *db, session, {"Tool", "Tool.exe", std::nullopt, Behavior::start}, 10));
    auto item = last_item();
    EXPECT_EQ(item.status, "applied");
    EXPECT_EQ(item.message, "Gestartet");
    // Nothing was running before, so there is no place to record for a later restore.
    EXPECT_TRUE(item.original.is_null());
    EXPECT_EQ(item.applied, "started");
    EXPECT_EQ(item.before, "Lief nicht");
    EXPECT_EQ(item.after, "Gestartet");
    ASSERT_EQ(sim->opened().size(), 1u);
    EXPECT_EQ(sim->opened()[0].file, "explorer.exe");
    EXPECT_EQ(sim->opened()[0].arguments, "shell:AppsFolder\\Vendor.Tool_1!App");
    EXPECT_EQ(log("info", "Tool: "), std::vector<std::string>{"Tool: Gestartet"});

    // an unknown place is a failed step, not an error of the activation
    ASSERT_OK(apply_program_rule(*engine, *db, session, {"Fehlt", "fehlt.exe", std::nullopt, Behavior::start}, 10));
    item = last_item();
    EXPECT_EQ(item.status, "failed");
    EXPECT_EQ(item.message, "Programm nicht gefunden.");
    EXPECT_TRUE(item.original.is_null());
    // `applied` tells what the step was meant to do; whether it worked is told by the status
    // alone.
    EXPECT_EQ(item.applied, "started");
    EXPECT_TRUE(log("warn", "Fehlt").empty()) << "nothing was tried";

    // The file is missing and the app id contains blanks, so it is refused before anything is
    // opened. Unlike the unknown place, this counts as an attempt and is logged.
    engine->places["kaputt.exe"] = Launch{"C:\\Gone\\kaputt.exe", "kein gültiger Name"};
    ASSERT_OK(apply_program_rule(*engine, *db, session, {"Kaputt", "kaputt.exe", std::nullopt, Behavior::start}, 10));
    EXPECT_EQ(last_item().status, "failed");
    EXPECT_EQ(last_item().message, "Ungültige App-Kennung.");
    EXPECT_EQ(log("warn", "Kaputt"), std::vector<std::string>{"Kaputt: Ungültige App-Kennung."});
    // Still the one launch from the first rule.
    EXPECT_EQ(sim->opened().size(), 1u);
}

TEST_F(ProgramSteps, WslIsShutDown) {
    const ProgramRule wsl{"WSL", "wsl", std::nullopt, Behavior::close};
    ASSERT_OK(apply_program_rule(*engine, *db, session, wsl, 10));
    auto item = last_item();
    EXPECT_EQ(item.ref, "program:wsl|");
    // WSL has no program path to return to, so a plain marker text takes the place of the path
    // object used for ordinary programs.
    EXPECT_EQ(item.original, "wsl");
    EXPECT_EQ(item.applied, "closed");
    EXPECT_EQ(item.status, "failed");
    EXPECT_TRUE(item.message.starts_with("Dateifehler: ")) << "no wsl.exe: " << item.message;

    auto program = sim->drive() / "Windows/System32/wsl.exe";
    test::write_file(program, "#!/bin/sh\n[ \"$1\" = --shutdown ] && exit 0\nexit 3\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ASSERT_OK(apply_program_rule(*engine, *db, session, wsl, 10));
    EXPECT_EQ(last_item().status, "applied");
    EXPECT_EQ(last_item().message, "WSL beendet");
    EXPECT_EQ(log("info", "WSL: "), std::vector<std::string>{"WSL: WSL beendet"});
}

TEST_F(ProgramSteps, RestoringOneProgramStep) {
    // Makes the recorded place `here` startable. `gone` points to a path where no file is put,
    // which is what the last case relies on.
    put_program(kDiscordPath);
    const Value here = system::write_json(Launch{kDiscordPath, std::nullopt});
    const Value gone = system::write_json(Launch{"C:\\Gone\\Discord.exe", std::nullopt});
    const ProgramRule discord{"Discord", "Discord.exe", std::nullopt, Behavior::close};
    // The hint matches C:\Apps\Discord\Discord.exe without regard to case, but not
    // C:\Other\Discord.exe. A Discord running from there is not the program that was closed.
    const ProgramRule hinted{"Discord", "Discord.exe", "\\apps\\", Behavior::close};
    const ProgramRule wsl{"WSL", "wsl", std::nullopt, Behavior::close};
    const char* nowhere = nullptr;
    struct Case {
        const char* what;
        ProgramRule rule;
        Value original;
        const char* applied;
        bool restart;
        const char* runs_from; // where a Discord runs now, if one does
        const char* status;
        const char* message;
    };
    // the first three are kept even with restart off; which text wins shows the order of the checks
    const Case cases[] = {
        {"started by the profile", discord, nullptr, "started", false, nowhere, "kept",
         "Bleibt geöffnet. Pelvaro schließt beim Zurücksetzen keine Programme."},
        {"WSL", wsl, "wsl", "closed", false, nowhere, "kept", "WSL startet bei der nächsten Nutzung von selbst."},
        {"restart switched off", discord, nullptr, "closed", false, nowhere, "kept",
         "Neustart ist im Profil ausgeschaltet."},
        {"no place recorded", discord, nullptr, "closed", true, nowhere, "restore_failed",
         "Der Programmort ist nicht bekannt."},
        {"started again meanwhile", discord, here, "closed", true, kDiscordPath, "restored", "Läuft bereits."},
        {"gone", discord, here, "closed", true, nowhere, "restored", "Neu gestartet."},
        {"only another copy runs", hinted, here, "closed", true, "C:\\Other\\Discord.exe", "restored",
         "Neu gestartet."},
        {"its file was deleted", discord, gone, "closed", true, nowhere, "restore_failed",
         "Programmdatei nicht gefunden: C:\\Gone\\Discord.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        procs().table = c.runs_from ? discord_running(c.runs_from) : std::vector<platform::ProcessInfo>{};
        // Records the step as if it had been applied, without closing anything, so each case can
        // choose freely what was recorded and what runs now.
        auto id = must(
            record_program_item(*db, session, program_step_key(c.rule), c.rule, c.original, c.applied, "applied", ""));
        // Launches add up across the cases, so each one compares with the count just before its
        // restore.
        auto opened = sim->opened().size();
        ASSERT_OK(restore_program_item(*engine, *db, last_item(), c.restart));
        auto item = last_item();
        // The restore changes the existing item in place and adds none; otherwise the last item
        // would have another id.
        ASSERT_EQ(item.id, id);
        EXPECT_EQ(item.status, c.status);
        EXPECT_EQ(item.message, c.message);
        bool relaunched = item.message == "Neu gestartet.";
        ASSERT_EQ(sim->opened().size(), opened + (relaunched ? 1 : 0));
        if (relaunched) {
            EXPECT_EQ(sim->opened().back().file, kDiscordPath);
        }
    }
    // Two cases relaunch: the program that is gone and the one of which only another copy runs.
    // The program already running is not logged as started.
    EXPECT_EQ(log("info", "neu gestartet"),
              (std::vector<std::string>{"Discord neu gestartet", "Discord neu gestartet"}));
    // Only the attempted start is logged as a warning. The case without a recorded place fails as
    // well, but nothing was tried there.
    EXPECT_EQ(log("warn", "Discord"),
              std::vector<std::string>{"Discord: Programmdatei nicht gefunden: C:\\Gone\\Discord.exe"});
}

// The whole road: the profile closes Discord, the restore starts it again as the profile says.
TEST_F(ProgramSteps, RestartFollowsTheProfile) {
    put_program(kDiscordPath);
    struct Case {
        const char* name;
        bool restart;
        bool removed;
        const char* status;
        const char* message;
    };
    const Case cases[] = {
        {"Neustart an", true, false, "restored", "Neu gestartet."},
        {"Neustart aus", false, false, "kept", "Neustart ist im Profil ausgeschaltet."},
        {"Gelöscht", false, true, "restored", "Neu gestartet."}, // no profile to ask: restart counts as on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        procs().table = discord_running();
        // Each case needs its own name, since profiles from earlier cases may still be stored and
        // names must be unique.
        auto p = new_default_profile(c.name, "", "bolt", "#8B5CF6", "gaming");
        p.programs = {{"Discord", "Discord.exe", std::nullopt, Behavior::close}};
        p.restart_programs = c.restart;
        p = must(store_profile(*db, p, false));
        auto plan = must(build_plan(*engine, *db, p));
        // Activation gets the fingerprint of the plan just built and the keys of the steps to
        // carry out, here the single Discord step.
        auto report = must(run_activation(*engine, *db, p.id, plan.fingerprint, {"program:discord.exe|"}, "Von Hand"));
        ASSERT_EQ(report.items.size(), 1u);
        EXPECT_EQ(report.items[0].status, "applied") << report.items[0].message;
        EXPECT_EQ(procs().table.size(), 1u) << "only explorer is left";
        if (c.removed)
            ASSERT_OK(remove_profile(*db, p.id));

        auto opened = sim->opened().size();
        SessionReport restored;
        {
            // restore_session is called with the engine lock held by the caller, whereas
            // run_activation above is called without it.
            std::lock_guard lock(engine->engine_lock);
            restored = must(restore_session(*engine, *db, report.session.id, false));
        }
        ASSERT_EQ(restored.items.size(), 1u);
        EXPECT_EQ(restored.items[0].status, c.status);
        EXPECT_EQ(restored.items[0].message, c.message);
        EXPECT_EQ(restored.session.status, "restored") << "kept is no open item";
        // Exactly one launch when the item was restored, none when it was kept. The deleted
        // profile had restart off and still leads to a launch.
        EXPECT_EQ(sim->opened().size(), opened + (c.status == std::string_view("restored") ? 1 : 0));
    }
}

} // namespace
} // namespace pelvaro::engine
