/*
 * Runs the vokt-sim program as a separate process on the same machine folder that the test has
 * open, and checks that both sides see each other's changes. One test changes settings through the
 * tool and reads them back as measures; another applies a measure and lets the tool show it. The
 * remaining tests fix the exit codes and the German messages for a folder that cannot be opened
 * and for bad arguments.
 */
#include <gtest/gtest.h>

#include "core/system/measures/measures.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro {
namespace {

using test::must;

class VoktSim : public test::SimTest {
protected:
    // Puts the folder of the fixture's machine before the command, so the tool never falls back to
    // another machine.
    test::ProgramRun sim_tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", (dir / "sim").string()});
        return test::run_program(VOKT_SIM_PATH, args);
    }
};

TEST_F(VoktSim, ChangesMadeByTheToolAreWhatTheProgramReads) {
    EXPECT_EQ(sim_tool({"reg", "set", "HKCU\\Software\\Microsoft\\GameBar", "UseNexusForGameBarEnabled", "dword", "0"})
                  .exit_code,
              0);
    // The dword 0 written by the tool comes back as an array with one number, the form in which
    // this measure holds its value.
    EXPECT_EQ(must(system::read_measure("overlay.gamebar")).value, base::json::Value::array({0}));

    EXPECT_EQ(sim_tool({"mouse", "0", "0", "0"}).exit_code, 0);
    EXPECT_TRUE(system::is_measure_optimized("gaming.mouse", must(system::read_measure("gaming.mouse")).value));

    EXPECT_EQ(sim_tool({"service", "set", "SysMain", "--state", "stopped", "--start-type", "disabled"}).exit_code, 0);
    // A stopped and disabled service is reported as unavailable with a reason; the read itself
    // still succeeds.
    EXPECT_TRUE(must(system::read_measure("svc.sysmain")).unavailable.has_value());

    EXPECT_EQ(sim_tool({"power", "active", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"}).exit_code, 0);
    EXPECT_EQ(must(system::read_measure("power.plan")).value, "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");

    // The decline is stored in the machine by the tool's process and takes effect in this one, on
    // the next elevation.
    EXPECT_EQ(sim_tool({"elevation", "decline", "1"}).exit_code, 0);
    auto spawned = platform::machine().elevation().spawn_elevated("/bin/true", {});
    ASSERT_FALSE(spawned.has_value());
    EXPECT_EQ(spawned.error().code, platform::win32::cancelled);
}

TEST_F(VoktSim, ShowsWhatTheProgramChanged) {
    ASSERT_OK(system::apply_measure("win.transparency", base::json::Value::array({0})));
    auto shown = sim_tool({"reg", "get", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           "EnableTransparency"});
    EXPECT_EQ(shown.exit_code, 0);
    // The tool prints the type and the value, separated by a tab.
    EXPECT_EQ(shown.out, "dword\t0\n");
    // Applying the measure also has to announce the change, and the tool lists the broadcasts the
    // machine recorded.
    EXPECT_EQ(sim_tool({"broadcasts"}).out.find("ImmersiveColorSet") != std::string::npos, true);
}

// A folder that holds no machine fails with the reason and the tool's error code.
TEST_F(VoktSim, AMachineThatCannotBeOpenedFailsWithTheReason) {
    // Two ways to fail: a plain file where the folder should be, and a folder whose sim.db holds
    // 4096 equal bytes and no database.
    const auto file = dir / "a-file";
    test::write_file(file, "x");
    const auto garbage = dir / "garbage";
    std::filesystem::create_directories(garbage);
    test::write_file(garbage / "sim.db", std::string(4096, '\x5a'));
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {file, "Der Verzeichnisname ist ungültig."},
        {garbage, "„" + (garbage / "sim.db").string() + "“ ist keine Datenbank."},
    };
    // Compares the whole error output, so the folder, the reason and the line end all have to
    // match.
    for (const auto& [folder, reason] : cases) {
        auto run = test::run_program(VOKT_SIM_PATH, {"--dir", folder.string(), "service", "list"});
        EXPECT_EQ(run.exit_code, 1) << folder;
        EXPECT_EQ(run.err, "vokt-sim: Die simulierte Maschine in „" + folder.string() +
                               "“ lässt sich nicht öffnen: " + reason + "\n");
    }
}

TEST_F(VoktSim, BadArgumentsFailClearly) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // Code 2 stands for a call the tool cannot understand, code 1 for a well-formed one that
    // fails, such as reading a registry value that does not exist.
    const Case cases[] = {
        {{}, 2, "Aufruf: vokt-sim"},
        {{"fly"}, 2, "Unbekannter Befehl „fly“."},
        {{"reg", "set", "HKXX\\A", "N", "dword", "1"}, 2, "Unbekannter Registry-Zweig „HKXX“."},
        {{"reg", "set", "HKCU\\A", "N", "dword", "-1"}, 2, "„-1“ ist keine gültige Zahl für dword."},
        {{"reg", "set", "HKCU\\A", "N", "binary", "0g"}, 2, "„g“ ist keine Hex-Ziffer."},
        {{"power", "active", "kein-plan"}, 2, "„kein-plan“ ist keine GUID."},
        {{"mouse", "1", "2"}, 2, "Es fehlt die Beschleunigung."},
        {{"reg", "get", "HKCU\\Software\\Nowhere", "X"}, 1, "Der Wert „X“ ist nicht vorhanden."},
        {{"presentmon", "start"}, 2, "Unbekannter presentmon-Befehl „start“."},
        {{"presentmon", "install", "--no-file", "--no-rows"}, 2, "Nur eins von --no-file und --no-rows."},
        {{"presentmon", "install", "--linger", "-1"}, 2, "„-1“ ist keine gültige Zahl für die Sekunden."},
        {{"presentmon", "install", "--fast"}, 2, "Unbekannter Schalter „--fast“."},
    };
    for (const auto& c : cases) {
        auto run = sim_tool(c.args);
        EXPECT_EQ(run.exit_code, c.code) << run.err;
        // The message may stand anywhere in the error output, so text around it does not matter.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Help that was asked for is a success, while a call without arguments shows the usage and
    // ends with 2.
    EXPECT_EQ(sim_tool({"--help"}).exit_code, 0);
}

} // namespace
} // namespace pelvaro
