/*
 * Calls the system commands (processes, snapshot, program picking and closing, measures,
 * autostart) by name through handle_ipc_call and compares the JSON or refusal text that comes
 * back. The base fixture builds an App on a temporary database over the simulated machine; tests
 * prepare state in the App, the simulation or the store, make a call, and then look at the answer,
 * the stored data and the log rows. The close tests put their own process and window tables and a
 * fake clock underneath, which has to happen before the App is built. Reading helpers ask the
 * command again each time, so they show the state after the latest switch.
 */
#include "app/commands/system_commands.hpp"
#include "app/compose/command_bodies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/ipc/dispatcher.hpp"
#include "app/state/app.hpp"
#include "core/engine/activation.hpp"
#include "core/engine/plan.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/system/measures/measures.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/forwarding_machine.hpp"
#include "tests/support/log_rows.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::app {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using test::Answer;
using test::must;

// Expected answers are compared as parsed values, so the spacing of the literals does not matter.
Value parse(std::string_view text) {
    return must(base::json::parse(text));
}

// Keeps the iteration order of the object, so comparing the result with a literal list checks the
// order of the keys as well as their names.
std::vector<std::string> keys_of(const Value& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The order is that of std::string, where capitals come before small letters. An object without
// keys counts as sorted.
bool keys_sorted(const Value& object) {
    return std::ranges::is_sorted(keys_of(object));
}

// The App on a database in a temporary data folder, the simulated machine, the real vokt-helper,
// and calls through the real dispatcher as the page makes them.
class SystemCommands : public test::SimTest {
protected:
    // The base fixture goes first, then the App is built on its folder. CloseProgram overrides
    // this to place its own machine and clock between the two steps.
    void SetUp() override {
        SimTest::SetUp();
        build_app(base::system_clock());
    }

    // The clock passed in goes to the database. The shell's handle is how a dispatched call
    // reaches the App, while the fixture's own pointer lets tests set or read the same state
    // directly.
    void build_app(const base::Clock& db_clock) {
        app =
            std::make_shared<App>(must(store::open_database(dir / "data/pelvaro.db", db_clock)),
                                  engine::new_engine(VOKT_HELPER_PATH, {}), dir / "data", "/opt/pelvaro", std::nullopt);
        shell.handle.manage(app);
    }

    // The box is shared between the call and this function. Waiting on it turns the dispatched
    // command into a plain function call, whether the answer is a value or a refusal.
    Answer call(std::string name, Value arguments = Value::object()) {
        auto box = std::make_shared<test::AnswerBox>();
        handle_ipc_call(test::make_call(std::move(name), std::move(arguments), box), shell.handle,
                        builtin_command_bodies());
        return box->wait();
    }

    // Uses EXPECT because the ASSERT macros need a function returning void. A refused call is
    // therefore recorded as a failure and the test goes on with whatever value came back.
    Value measures() {
        auto answer = call("list_measures");
        EXPECT_TRUE(answer.resolved) << answer.text();
        return answer.value;
    }
    // Fetches the whole list again on each call and returns a copy of one entry, so an entry held
    // from before a switch does not change. An unknown id records a failure and yields null.
    Value measure(std::string_view id) {
        const auto list = measures();
        for (const auto& m : list["measures"])
            if (m["id"] == id)
                return m;
        ADD_FAILURE() << "no measure " << id;
        return nullptr;
    }
    // Hands back the whole answer instead of checking it, since many tests expect a refusal and
    // compare its text.
    Answer set_measure(std::string_view id, bool on) { return call("set_measure", {{"id", id}, {"on", on}}); }

    std::vector<std::string> log_rows(std::string_view area) { return test::log_messages(*app->db, area); }

    // Takes the place of the desktop shell: it records calls in log and answers file dialogs with
    // dialogs.answer.
    test::FakeShell shell;
    std::shared_ptr<App> app;
};

// The two empty states differ: no process list is an empty array, no snapshot is null. Setting the
// latest values by hand replaces a tick, after which both commands must give the same JSON as
// write_json.
TEST_F(SystemCommands, BeforeTheFirstTickThereIsNothingToShowThenTheLatestTick) {
    EXPECT_EQ(call("list_processes").value, Value::array());
    EXPECT_EQ(call("snapshot").value, Value(nullptr));

    system::ProcessEntry entry{.pid = 42, .name = "Spiel.exe", .app = "Spiel", .memory = 1024};
    system::Snapshot snap{.at = 1'700'000'000'000, .memory_total = 1 << 30, .os = "Windows 11"};
    app->latest_processes.set({entry});
    app->latest_snapshot.set(snap);
    EXPECT_EQ(call("list_processes").value, Value::array({system::write_json(entry)}));
    EXPECT_EQ(call("snapshot").value, system::write_json(snap));
}

// --- pick_program ------------------------------------------------------------------------------

class PickProgram : public SystemCommands {
protected:
    // A program file below the machine's drive, as the dialog hands it over.
    std::filesystem::path program_file(std::string_view windows_relative) {
        auto path = sim->drive() / std::filesystem::path(std::string(windows_relative));
        std::filesystem::create_directories(path.parent_path());
        // Writes only the two letters that open a Windows executable; a file description has to be
        // set on the simulated machine instead. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(path) << "MZ";
        return path;
    }
    // The choice must be in place before the call, because the command opens the dialog while it
    // runs. Without it the dialog counts as cancelled, as the test further down uses.
    Answer pick(const std::filesystem::path& path) {
        shell.dialogs.answer = DialogChoice::chosen(path);
        return call("pick_program");
    }
};

TEST_F(PickProgram, TheNameIsTheKnownNameThenTheDescriptionThenTheFileName) {
    struct Case {
        std::string file; // below C:\Games
        std::optional<std::string> description;
        std::string name;
        std::string program_class;
    };
    // Doppelt.exe.exe becomes Doppelt, so the ending comes off repeatedly and not just once. A
    // blank description falls through to the file name, giving Leer. DISCORD.EXE has a description
    // too, yet the known name wins, and it is found from a name in capitals.
    const std::vector<Case> cases{
        {"Spiel.exe", std::nullopt, "Spiel", "unknown"},
        {"a.EXE", std::nullopt, "a.EXE", "unknown"}, // the ending is removed only as written in lower case
        {"Doppelt.exe.exe", std::nullopt, "Doppelt", "unknown"},
        {"Werkzeug.exe", "Mein Werkzeug", "Mein Werkzeug", "unknown"},
        {"Leer.exe", "", "Leer", "unknown"},
        {"DISCORD.EXE", "Discord Setup", "Discord", "known"},
    };
    for (const auto& c : cases) {
        auto path = program_file("Games/" + c.file);
        // A blank description is still set, which makes Leer.exe a case of an entry that exists
        // but is empty, unlike nullopt, where none is set.
        if (c.description)
            sim->set_version_string("C:\\Games\\" + c.file, "FileDescription", *c.description);
        auto answer = pick(path);
        ASSERT_TRUE(answer.resolved) << c.file << ": " << answer.text();
        EXPECT_EQ(keys_of(answer.value), (std::vector<std::string>{"class", "exe", "name", "note"})) << c.file;
        EXPECT_EQ(answer.value["exe"], c.file);
        EXPECT_EQ(answer.value["name"], c.name) << c.file;
        EXPECT_EQ(answer.value["class"], c.program_class) << c.file;
        // The wording is left open here, but there must be a note even for an unknown program.
        EXPECT_FALSE(answer.value["note"].get<std::string>().empty()) << c.file;
    }
    // Compares the first entry the shell recorded, so nothing else may reach the shell's log
    // before the first pick opens its dialog.
    EXPECT_EQ(shell.log.front(), "dialogs.open Programm exe");
}

// Places are keyed by the file name in lower case. Spiel.exe and SPIEL.exe both become spiel.exe,
// so the second pick overwrites the first, while the stored path keeps its capitals.
TEST_F(PickProgram, ALaterPickOfTheSameExeReplacesItsPlaceInMemoryAndStore) {
    ASSERT_TRUE(pick(program_file("Games/Spiel.exe")).resolved);
    ASSERT_TRUE(pick(program_file("Anderswo/SPIEL.exe")).resolved);

    const engine::ProgramPlaces expected{{"spiel.exe", {"C:\\Anderswo\\SPIEL.exe", std::nullopt}}};
    {
        // The engine's places are read under their lock, and the scope releases it before the
        // store is read.
        std::lock_guard lock(app->engine->places_lock);
        EXPECT_EQ(app->engine->places, expected);
    }
    // The copy in the database must match the one in memory, or the place would differ after the
    // next load.
    EXPECT_EQ(must(engine::load_program_places(*app->db)), expected);
}

// Lying below the Windows folder decides the class and the note, but does not stop the place from
// being learned under the lower-case name.
TEST_F(PickProgram, AProtectedProgramIsAnsweredAndLearnedAllTheSame) {
    auto answer = pick(program_file("Windows/System32/Helfer.exe"));
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.value, parse(R"({"class":"protected","exe":"Helfer.exe","name":"Helfer",)"
                                  R"("note":"Liegt im Windows-Ordner"})"));
    EXPECT_EQ(must(engine::load_program_places(*app->db)),
              (engine::ProgramPlaces{{"helfer.exe", {"C:\\Windows\\System32\\Helfer.exe", std::nullopt}}}));
}

TEST_F(PickProgram, ACancelledDialogGivesNullAndLearnsNothing) {
    auto answer = call("pick_program");
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, Value(nullptr));
    EXPECT_TRUE(must(engine::load_program_places(*app->db)).empty());
    // An empty map alone could also come from a stored empty value. The missing setting shows that
    // nothing was written at all.
    EXPECT_EQ(must(store::get_setting(*app->db, "places")), std::nullopt);
}

// --- close_program -----------------------------------------------------------------------------

// A process table and windows of the test's own over the simulated machine (the fakes of
// tests/support/fake_machine.hpp share a name with the fake shell's). A polite close may end the
// window's process.
struct ProcessTable final : platform::Processes {
    std::vector<platform::ProcessInfo> table;
    // Pids in the order they were forced, so a test can tell a forced end from a polite one.
    std::vector<std::uint32_t> forced;

    std::vector<platform::ProcessInfo> list() override { return table; }
    // Differs from the pids the close tests put in the table (900, 2000, 3000), so none of those
    // programs is taken for the calling process itself.
    std::uint32_t current_pid() override { return 1000; }
    std::uint32_t processor_count() override { return 4; }
    // Notes the pid and then drops it from the table, so the next list() shows the process as
    // gone.
    void force_end(std::uint32_t pid) override {
        forced.push_back(pid);
        remove(pid);
    }
    std::optional<std::string> app_user_model_id(std::uint32_t) override { return std::nullopt; }
    // Also called by WindowTable when a polite close ends the process; that path leaves forced
    // untouched. A pid that is not in the table changes nothing.
    void remove(std::uint32_t pid) {
        std::erase_if(table, [&](const platform::ProcessInfo& p) { return p.pid == pid; });
    }
};

struct WindowTable final : platform::ProgramWindows {
    explicit WindowTable(ProcessTable& processes) : processes(processes) {}
    ProcessTable& processes;
    std::vector<platform::ProgramWindow> windows;
    std::vector<std::uint64_t> posted;
    // Off by default: the window ignores the request and its process keeps running, which is what
    // the timeout test relies on.
    bool close_ends_process = false;

    std::vector<platform::ProgramWindow> list() override { return windows; }
    // Records each handle and reports success even if the window stays or the handle is unknown.
    // Success here means the request was posted, not that anything closed.
    bool post_close(std::uint64_t handle) override {
        posted.push_back(handle);
        auto it = std::ranges::find(windows, handle, &platform::ProgramWindow::handle);
        if (close_ends_process && it != windows.end()) {
            // The pid is read before the window is erased, because erasing invalidates the
            // iterator.
            processes.remove(it->pid);
            windows.erase(it);
        }
        return true;
    }
    std::uint32_t foreground_pid() override { return 0; }
};

// Replaces just the processes and program windows; the rest is left to the forwarding base and the
// simulated machine it is given.
class ProgramTable final : public test::ForwardingMachine {
public:
    using test::ForwardingMachine::ForwardingMachine;
    ProcessTable process_table;
    // Must stay declared after process_table, because it keeps a reference to it and members are
    // constructed in order of declaration.
    WindowTable window_table{process_table};

    platform::Processes& processes() override { return process_table; }
    platform::ProgramWindows& program_windows() override { return window_table; }
};

// The waits go by a fake clock.
class CloseProgram : public SystemCommands {
protected:
    // Calls SimTest::SetUp and not the direct parent's, which would already build an App on the
    // system clock and the plain simulation. The machine is swapped first, then the App is built
    // with the fake clock.
    void SetUp() override {
        SimTest::SetUp();
        machine = std::make_shared<ProgramTable>(sim);
        platform::use_machine(machine);
        build_app(clock);
        // Loads all settings and changes one, so the others keep their values. The timeout goes
        // through the database, where the command has to pick it up.
        auto settings = store::load_settings(*app->db);
        settings.close_timeout_seconds = 4;
        must(store::store_settings(*app->db, settings));
        // Spiel.exe is the ordinary program and the only one with a window; vgc.exe is the
        // protected one, and explorer.exe is the parent of both.
        machine->process_table.table = {
            {.pid = 900, .name = "explorer.exe", .path = "C:\\Windows\\explorer.exe"},
            {.pid = 2000, .parent = 900, .name = "Spiel.exe", .path = "C:\\Games\\Spiel.exe"},
            {.pid = 3000, .parent = 900, .name = "vgc.exe", .path = "C:\\Program Files\\Riot Vanguard\\vgc.exe"},
        };
        machine->window_table.windows = {{.handle = 7, .pid = 2000, .visible = true}};
    }
    Answer close(std::string_view exe) { return call("close_program", {{"exe", exe}}); }

    test::FakeClock clock;
    std::shared_ptr<ProgramTable> machine;
};

// Nothing to close is a success, not an error: the answer is true, and the log row carries the
// name exactly as it was asked for.
TEST_F(CloseProgram, AProgramThatIsNotRunningCountsAsEnded) {
    auto answer = close("Fehlt.exe");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.value, Value(true));
    EXPECT_EQ(log_rows("Prozesse"), (std::vector<std::string>{"Fehlt.exe: beendet"}));
}

// Asks for spiel.exe while the table holds Spiel.exe, so the match ignores case. The single
// window, handle 7, gets one request, and the process leaves with it.
TEST_F(CloseProgram, APoliteCloseEndsTheProgram) {
    machine->window_table.close_ends_process = true;
    auto answer = close("spiel.exe");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.value, Value(true));
    EXPECT_EQ(machine->window_table.posted, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(log_rows("Prozesse"), (std::vector<std::string>{"spiel.exe: beendet"}));
}

// The window ignores the request, so the command waits out the timeout and answers false. That is
// still a resolved answer, unlike a refusal.
TEST_F(CloseProgram, AWindowThatStaysOpenIsLeftAloneUntilTheSetTimeout) {
    auto answer = close("Spiel.exe");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.value, Value(false));
    EXPECT_TRUE(machine->process_table.forced.empty());
    // The waits add up on the fake clock, so no real time passes. They must reach the stored 4
    // seconds and may overshoot by less than one.
    EXPECT_GE(clock.slept(), 4s);
    EXPECT_LT(clock.slept(), 5s);
    EXPECT_EQ(log_rows("Prozesse"), (std::vector<std::string>{"Spiel.exe: Fenster blieb offen, nichts erzwungen"}));
}

// A protected program is turned down before any window gets a request. The call fails with the
// reason as its text, and no row is logged because nothing was attempted.
TEST_F(CloseProgram, ARefusalIsTheAnswerAndLeavesNoRow) {
    auto answer = close("vgc.exe");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text(), "vgc.exe ist geschützt: Anti-Cheat, wird nie verändert");
    EXPECT_TRUE(log_rows("Prozesse").empty());
    EXPECT_TRUE(machine->window_table.posted.empty());
}

// --- list_measures -----------------------------------------------------------------------------

TEST_F(SystemCommands, TheMeasureListHasItsCategoriesAndEveryMeasureInCatalogueOrder) {
    // The full key list is compared, so a key added to the answer has to be added here as well.
    auto list = measures();
    EXPECT_EQ(keys_of(list), (std::vector<std::string>{"categories", "hasAmd", "hasNvidia", "measures"}));
    EXPECT_EQ(list["categories"], parse(R"([["windows","Windows"],["background","Hintergrundprozesse"],)"
                                        R"(["autostart","Autostart"],["services","Windows-Dienste"],)"
                                        R"(["power","Energieverwaltung"],["nvidia","NVIDIA"],["amd","AMD"],)"
                                        R"(["cpu","CPU"],["ram","RAM"],["disk","Datenträger"],["gaming","Gaming"],)"
                                        R"(["network","Netzwerk"],["overlays","Overlays"],)"
                                        R"(["recording","Aufnahmeprogramme"]])"));
    std::vector<std::string> ids;
    for (const auto& m : list["measures"]) {
        ids.push_back(m["id"]);
        EXPECT_TRUE(keys_sorted(m)) << m["id"];
        // Each measure carries the same 17 keys, with null for what does not apply. A new field
        // changes this number.
        EXPECT_EQ(m.size(), 17u) << m["id"];
    }
    // Comparing the ids in sequence catches a missing, doubled or moved measure in one step.
    std::vector<std::string> catalogue;
    for (const auto& def : system::measure_catalogue())
        catalogue.emplace_back(def.id);
    EXPECT_EQ(ids, catalogue);

    // dependencies by the title the page shows
    EXPECT_EQ(measure("rec.gamedvr")["depends"], parse(R"(["Windows-Hintergrundaufnahme aus"])"));
    // The untouched starting state, which the switching tests below build on.
    auto transparency = measure("win.transparency");
    EXPECT_EQ(transparency["current"], "An");
    EXPECT_EQ(transparency["recommended"], "Aus");
    EXPECT_EQ(transparency["optimized"], false);
    EXPECT_EQ(transparency["unavailable"], nullptr);
    EXPECT_EQ(transparency["changed"], false);
    EXPECT_EQ(transparency["open"], nullptr);
}

// Once a snapshot exists it outranks the registry: the Intel case reports no NVIDIA card although
// the registry lists one.
TEST_F(SystemCommands, TheGpuMeasureFollowsTheGraphicsVendors) {
    // before the first tick the registry's adapters count: this machine has an NVIDIA card
    auto list = measures();
    EXPECT_EQ(list["hasNvidia"], true);
    EXPECT_EQ(list["hasAmd"], false);

    struct Case {
        std::vector<std::string> vendors;
        std::string category;
        bool amd;
        bool nvidia;
    };
    // The category is amd only when AMD is present without NVIDIA; both together, neither, or no
    // card at all give nvidia. An empty list counts as a reading and does not fall back to the
    // registry.
    const std::vector<Case> cases{
        {{"Intel"}, "nvidia", false, false}, {{"AMD", "NVIDIA"}, "nvidia", true, true},
        {{"AMD"}, "amd", true, false},       {{"AMD", "Intel"}, "amd", true, false},
        {{}, "nvidia", false, false},        {{"amd"}, "nvidia", false, false}, // the vendor text must match exactly
    };
    for (const auto& c : cases) {
        // Starts empty in each round, so no card from the case before is carried over.
        system::Snapshot snap;
        for (const auto& vendor : c.vendors)
            snap.gpus.push_back({.name = vendor + " Karte", .vendor = vendor});
        app->latest_snapshot.set(snap);
        list = measures();
        EXPECT_EQ(list["hasAmd"], c.amd);
        EXPECT_EQ(list["hasNvidia"], c.nvidia);
        for (const auto& m : list["measures"])
            if (m["id"] == "gpu.hags") {
                EXPECT_EQ(m["category"], c.category) << c.vendors.size();
            }
    }
}

// Two kinds of failure are told apart: a service that is not installed gets a fixed sentence,
// while denied access shows the formatted error. Neither may keep the other measures off the list.
TEST_F(SystemCommands, AMeasureThatCannotBeReadIsListedWithItsReason) {
    sim->add_fault({.operation = "service.open", .target = "SysMain", .code = 1060}); // not installed
    sim->add_fault({.operation = "service.query", .target = "WSearch", .code = 5});   // access denied
    // Read directly to obtain the error the list should show. The fault has to remain in force,
    // because the list reads the same service again.
    auto failed = system::read_measure("svc.search");
    ASSERT_FALSE(failed.has_value());

    auto list = measures();
    for (const auto& m : list["measures"]) {
        if (m["id"] == "svc.sysmain") {
            EXPECT_EQ(m["unavailable"], "Der Dienst ist nicht installiert oder deaktiviert.");
        } else if (m["id"] == "svc.search") {
            EXPECT_EQ(m["unavailable"], base::format_core_error(failed.error()));
        } else {
            continue;
        }
        // Reached only for the two unreadable measures. Their current state is an empty text and
        // they never count as optimized.
        EXPECT_EQ(m["current"], "");
        EXPECT_EQ(m["optimized"], false);
    }
    EXPECT_EQ(measure("svc.spooler")["unavailable"], nullptr);
}

// The profile names two measures, but only the one set to true lists the profile; gaming.mouse is
// in it as false and stays without one.
TEST_F(SystemCommands, ProfilesAndTheActiveProfileAreShownPerMeasure) {
    auto p = engine::new_default_profile("Eigen", "", "bolt", "#8B5CF6", "custom");
    p.measures = {{"win.transparency", true}, {"gaming.mouse", false}};
    // Continues with the profile as the store returns it, since the plan and the activation below
    // use its id and contents.
    p = must(engine::store_profile(*app->db, p, false));
    EXPECT_EQ(measure("win.transparency")["profiles"], parse(R"(["Eigen"])"));
    EXPECT_EQ(measure("gaming.mouse")["profiles"], Value::array());

    // The activation is given the fingerprint of this plan together with the chosen items, here
    // the one measure under its prefix.
    auto plan = must(engine::build_plan(*app->engine, *app->db, p));
    must(engine::run_activation(*app->engine, *app->db, p.id, plan.fingerprint, {"measure:win.transparency"}, "Test"));
    EXPECT_EQ(measure("win.transparency")["byProfile"], true);
    // A change made by a profile shows as byProfile and not as changed, which is kept for switches
    // made by hand.
    EXPECT_EQ(measure("win.transparency")["changed"], false);
    EXPECT_EQ(measure("gaming.mouse")["byProfile"], false);

    // While the profile is active, switching by hand is refused in both directions. Only switching
    // on adds the advice to deactivate the profile first.
    EXPECT_EQ(set_measure("win.transparency", true).text(),
              "Diese Maßnahme gehört gerade zum aktiven Profil. Bitte zuerst das Profil deaktivieren.");
    EXPECT_EQ(set_measure("win.transparency", false).text(), "Diese Maßnahme gehört gerade zum aktiven Profil.");
}

// --- set_measure -------------------------------------------------------------------------------

TEST_F(SystemCommands, AMeasureSwitchedOnAndBackShowsItsChangedState) {
    // Follows one measure through on, on again, off and off again. The first step of each pair
    // resolves and the repeat is refused, each with its own text.
    auto on = set_measure("win.transparency", true);
    ASSERT_TRUE(on.resolved) << on.text();
    EXPECT_TRUE(on.value.is_string());
    auto m = measure("win.transparency");
    EXPECT_EQ(m["current"], "Aus");
    EXPECT_EQ(m["optimized"], true);
    EXPECT_EQ(m["changed"], true);
    EXPECT_EQ(m["open"], nullptr);
    EXPECT_EQ(m["byProfile"], false);

    auto again = set_measure("win.transparency", true);
    EXPECT_FALSE(again.resolved);
    EXPECT_EQ(again.text(), "Diese Maßnahme ist bereits eingeschaltet.");

    // Switching off puts back the earlier state, so the current value is An again and the change
    // no longer counts as open.
    auto off = set_measure("win.transparency", false);
    ASSERT_TRUE(off.resolved) << off.text();
    m = measure("win.transparency");
    EXPECT_EQ(m["current"], "An");
    EXPECT_EQ(m["changed"], false);

    // Undoing used up the saved change, so a second attempt gets the same text as gaming.mouse,
    // which was never switched.
    auto never = set_measure("win.transparency", false);
    EXPECT_FALSE(never.resolved);
    EXPECT_EQ(never.text(), "Dafür ist keine Änderung gespeichert.");
    EXPECT_EQ(set_measure("gaming.mouse", false).text(), "Dafür ist keine Änderung gespeichert.");
}

TEST_F(SystemCommands, AForeignChangeLeavesTheSwitchOpenWithItsItem) {
    ASSERT_TRUE(set_measure("win.transparency", true).resolved);
    // Acts as another program writing 7 after the switch, so the undo finds a value that the
    // switch did not leave behind.
    sim->set_registry_value(platform::Hive::current_user,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "EnableTransparency",
                            platform::reg_dword(7));
    auto off = set_measure("win.transparency", false);
    // The conflict is not a failed call: it resolves, and its value is the message of the item
    // that stays open.
    ASSERT_TRUE(off.resolved) << off.text();

    auto item = must(engine::open_manual_item(*app->db, "win.transparency"));
    ASSERT_TRUE(item.has_value());
    ASSERT_EQ(item->status, "conflict");
    EXPECT_EQ(off.value, item->message);
    // The change was not undone, so the measure still counts as changed, and open holds the item's
    // id and message as a pair.
    auto m = measure("win.transparency");
    EXPECT_EQ(m["changed"], true);
    EXPECT_EQ(m["open"], Value::array({item->id, item->message}));
}

// Switches a service through the real helper given to the engine in build_app. The first reading
// fixes the starting state, so the last one shows that it was restored.
TEST_F(SystemCommands, AnAdminMeasureIsSwitchedThroughTheHelper) {
    ASSERT_EQ(measure("svc.sysmain")["current"], "Läuft");
    auto on = set_measure("svc.sysmain", true);
    ASSERT_TRUE(on.resolved) << on.text();
    EXPECT_EQ(measure("svc.sysmain")["optimized"], true);
    auto off = set_measure("svc.sysmain", false);
    ASSERT_TRUE(off.resolved) << off.text();
    EXPECT_EQ(measure("svc.sysmain")["current"], "Läuft");
}

// --- list_autostart ----------------------------------------------------------------------------

TEST_F(SystemCommands, AutostartEntriesShowWhetherTheProgramSwitchedThem) {
    // Asks for the list anew on each use and checks the keys of the entries it passes on the way
    // to the wanted one.
    auto changed_of = [&](std::string_view id) {
        auto answer = call("list_autostart");
        EXPECT_TRUE(answer.resolved) << answer.text();
        for (const auto& entry : answer.value) {
            EXPECT_EQ(keys_of(entry),
                      (std::vector<std::string>{"admin", "changed", "enabled", "id", "locked", "name", "source"}));
            if (entry["id"] == id)
                return entry["changed"];
        }
        ADD_FAILURE() << "no entry " << id;
        // Wrapped in Value because the lambda has no declared return type, so both returns must
        // deduce the same one.
        return Value(nullptr);
    };
    EXPECT_EQ(changed_of("autostart:user:Discord"), false);
    // set_measure takes autostart ids as well as measure ids. Switching Discord must leave the
    // mark on Steam unset.
    auto on = set_measure("autostart:user:Discord", true);
    ASSERT_TRUE(on.resolved) << on.text();
    EXPECT_EQ(changed_of("autostart:user:Discord"), true);
    EXPECT_EQ(changed_of("autostart:user:Steam"), false);
}

} // namespace
} // namespace pelvaro::app
