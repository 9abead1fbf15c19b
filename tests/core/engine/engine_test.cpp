/*
 * Runs the engine's program handling against a simulated Windows machine: where a rule's program
 * can be started from, whether WSL is running and can be shut down, and how a launch target is
 * read from and written to JSON. The tests put files on the simulated drive, rules in the database
 * and rows in a fake process table, then hand a scan of that table to the engine. Learned places
 * are held in engine->places under the lower-cased exe name and stored as JSON in the "places"
 * setting, so both are checked.
 */
#include "core/engine/engine.hpp"

#include <gtest/gtest.h>

#include "core/engine/profile_store.hpp"
#include "core/store/settings.hpp"
#include "tests/support/engine_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using test::error_text;
using test::must;

class EngineTest : public test::FakeEngineFixture {
protected:
    void put_file(const std::string& windows_path) {
        auto native = sim->environment().native_path(windows_path);
        std::filesystem::create_directories(native.parent_path());
        test::write_file(native, "x");
    }
    void add_rule_profile(std::string name, std::string exe, std::optional<std::string> hint = std::nullopt) {
        auto p = new_default_profile(name, "", "bolt", "#8B5CF6", "gaming");
        p.programs = {{"Programm", exe, hint, Behavior::close}};
        must(store_profile(*db, p, false));
    }
    // Builds a new scanner on each call, so the result follows the table as the test last set it.
    std::vector<system::ProcessEntry> processes() {
        auto scanner = system::new_process_scanner(fake->processes_fake, base::system_clock());
        return system::scan_processes(scanner);
    }
};

TEST_F(EngineTest, LearnsWhereRulePrograms) {
    put_file("C:\\Apps\\Discord\\Discord.exe");
    add_rule_profile("Eins", "Discord.exe");
    add_rule_profile("Zwei", "DISCORD.EXE"); // shares the entry
    fake->processes_fake.table = {{.pid = 5, .name = "Discord.exe", .path = "C:\\Apps\\Discord\\Discord.exe"}};

    learn_program_places(*db, *engine, processes());
    // Both rules fold to the key discord.exe, so two profiles give one entry.
    ASSERT_EQ(engine->places.size(), 1u);
    EXPECT_EQ(engine->places["discord.exe"], (Launch{"C:\\Apps\\Discord\\Discord.exe", std::nullopt}));
    auto stored = must(store::get_setting(*db, "places"));
    EXPECT_EQ(stored, R"({"discord.exe":{"path":"C:\\Apps\\Discord\\Discord.exe","app_id":null}})");

    // The marker would be overwritten by any new write. It is also not a JSON object, which the
    // load below turns into an empty map instead of an error.
    must(store::set_setting(*db, "places", "marker"));
    learn_program_places(*db, *engine, processes());
    EXPECT_EQ(must(store::get_setting(*db, "places")), "marker") << "nothing new: nothing written";
    EXPECT_EQ(must(load_program_places(*db)).size(), 0u) << "an unreadable text is an empty map";
}

TEST_F(EngineTest, StaleEntriesAndLookups) {
    add_rule_profile("Eins", "tool.exe");
    // No file was put at this path and no other source knows the program yet, so the lookup ends
    // empty.
    engine->places["tool.exe"] = Launch{"C:\\Gone\\tool.exe", std::nullopt};
    EXPECT_FALSE(locate_program(*engine, "tool.exe")) << "a stale entry is skipped";

    // The registered path is wrapped in quotes, and the lookup has to strip them before it can
    // find the file.
    sim->set_registry_value(platform::Hive::local_machine,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tool.exe", "",
                            platform::reg_text("\"C:\\Tools\\tool.exe\""));
    put_file("C:\\Tools\\tool.exe");
    EXPECT_EQ(locate_program(*engine, "tool.exe"), (Launch{"C:\\Tools\\tool.exe", std::nullopt}));
    EXPECT_EQ(engine->places["tool.exe"].path, "C:\\Gone\\tool.exe") << "App Paths are not learned";

    // The path is gone here too, but the app id keeps the entry usable. The upper-case lookup
    // shows that the name is folded first.
    engine->places["app.exe"] = Launch{"C:\\Gone\\app.exe", "Vendor.App_123!App"};
    EXPECT_EQ(locate_program(*engine, "APP.EXE")->app_id, "Vendor.App_123!App");

    put_file("C:\\New\\tool.exe");
    fake->processes_fake.table = {{.pid = 7, .name = "tool.exe", .path = "C:\\New\\tool.exe"}};
    learn_program_places(*db, *engine, processes());
    EXPECT_EQ(engine->places["tool.exe"].path, "C:\\New\\tool.exe") << "replaced once seen running";
}

TEST_F(EngineTest, WslIsFoundByItsVirtualMachine) {
    // The name must match as a whole, in any letter case: an added .exe or a missing last letter
    // is enough to fail.
    for (auto [name, running] :
         {std::pair{"vmmemWSL", true}, {"VMMEMwsl", true}, {"vmmemWSL.exe", false}, {"vmmemWS", false}}) {
        fake->processes_fake.table = {{.pid = 3, .name = name, .path = std::nullopt}};
        engine->scanner = system::new_process_scanner(fake->processes_fake, base::system_clock());
        EXPECT_EQ(wsl_running(*engine), running) << name;
    }
}

TEST_F(EngineTest, ShutdownWslRunsItsProgram) {
    EXPECT_TRUE(error_text(shutdown_wsl()).starts_with("Dateifehler: ")) << "no wsl.exe";
    auto wsl = sim->drive() / "Windows/System32/wsl.exe";
    // A shell script plays wsl.exe and exits with 0 only if its first argument is --shutdown, so
    // success proves that the argument arrives.
    test::write_file(wsl, "#!/bin/sh\n[ \"$1\" = --shutdown ] && exit 0\nexit 3\n");
    std::filesystem::permissions(wsl, std::filesystem::perms::owner_all);
    ASSERT_OK(shutdown_wsl());
    test::write_file(wsl, "#!/bin/sh\necho kaputt >&2\nexit 1\n");
    EXPECT_EQ(error_text(shutdown_wsl()), "WSL ließ sich nicht beenden.");
    // A non-zero exit is still a completed run at this level, with the error output kept.
    // shutdown_wsl instead turns it into its own fixed message.
    auto run = must(run_hidden_console("C:\\Windows\\System32\\wsl.exe", {}));
    EXPECT_EQ(run.err, "kaputt\n");
}

TEST(LaunchJson, ObjectAndArrayForms) {
    system::Launch launch;
    ASSERT_OK(system::read_json(must(base::json::parse(R"({"app_id":"A","path":"p","x":1})")), launch));
    EXPECT_EQ(launch, (Launch{"p", "A"}));
    // The array form goes by position, path then app id. Since launch is reused, the null also has
    // to clear the "A" left by the first read.
    ASSERT_OK(system::read_json(must(base::json::parse(R"(["q",null])")), launch));
    EXPECT_EQ(launch, (Launch{"q", std::nullopt}));
    // The path is required in an object, and an array needs both elements even if the second is
    // null.
    EXPECT_FALSE(system::read_json(must(base::json::parse(R"({"app_id":"A"})")), launch));
    EXPECT_FALSE(system::read_json(must(base::json::parse(R"(["q"])")), launch));
    EXPECT_EQ(base::json::write_compact(system::write_json(Launch{"p", std::nullopt})),
              R"({"path":"p","app_id":null})");
}

} // namespace
} // namespace pelvaro::engine
