/*
 * Drives a simulated Windows machine on a POSIX host and checks that registry, services, power
 * plans, shell and file records answer as callers of the platform interfaces expect. Most calls
 * give back either a value or an error with a Windows code, and the tests compare both. The
 * SimTest cases share a machine kept under `dir / "sim"`, which a second process can open as well.
 * The GUID, UTF-16 and command line cases need no machine. The last test works on the process-wide
 * machine, so it clears that one before and after.
 */
#include "pelvaro/sim/sim_machine.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "pelvaro/platform/guid.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/sim_fixture.hpp"

namespace pelvaro::platform {
namespace {

using test::SimTest;

TEST_F(SimTest, RegistryNamesIgnoreCaseAndKeepOrder) {
    auto& reg = sim->registry();
    auto key = reg.open_key(Hive::current_user, "SOFTWARE\\microsoft\\GAMEBAR", KeyAccess::read);
    ASSERT_TRUE(key.has_value());
    auto value = reg.query_value(*key, "usenexusforgamebarenabled");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, reg_dword(1));

    // One call makes the parents too: `Software\Test` is opened further down without having been
    // created by itself.
    auto created = reg.create_key(Hive::current_user, "Software\\Test\\Deep\\Key");
    ASSERT_TRUE(created.has_value());
    ASSERT_TRUE(reg.set_value(*created, "b", reg_text("zwei")).has_value());
    ASSERT_TRUE(reg.set_value(*created, "a", reg_dword(1)).has_value());
    ASSERT_TRUE(reg.set_value(*created, "B", reg_text("neu")).has_value()); // replaces "b" in its place
    // The order is that of first writing, not of the alphabet, and the first spelling stays.
    // Writing "b", "a", "B" leaves two values, "b" then "a", with the data of the third write
    // under "b".
    EXPECT_EQ(*reg.value_names(*created), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(decode_utf16le(reg.query_value(*created, "b")->data), "neu");

    auto parent = reg.open_key(Hive::current_user, "software\\test", KeyAccess::read);
    ASSERT_TRUE(parent.has_value());
    // Subkeys come back as spelled at creation, although the parent was opened in lower case, and
    // without their own children: "Deep", not "Deep\Key".
    EXPECT_EQ(*reg.subkey_names(*parent), std::vector<std::string>{"Deep"});
}

// Callers take "not found" as an answer of its own, so a missing key, a read and a delete must all
// report it, while a different error must not pass for it.
TEST_F(SimTest, NotFoundIsKeptApart) {
    auto& reg = sim->registry();
    auto missing = reg.open_key(Hive::current_user, "Software\\Nowhere", KeyAccess::read);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(is_not_found(missing.error()));
    // Opened for writing but also read below, so set_value access has to include query_value, or
    // the final check would fail.
    auto key = *reg.open_key(Hive::current_user, "Software\\Microsoft\\GameBar", KeyAccess::set_value);
    EXPECT_TRUE(is_not_found(reg.query_value(key, "Nothing").error()));
    EXPECT_TRUE(is_not_found(reg.delete_value(key, "Nothing").error()));

    // A fault is tied to one operation and one target. With count = 1 the first matching call uses
    // it up, and the next one reaches the stored value again.
    sim->add_fault({.operation = "registry.query", .target = "UseNexusForGameBarEnabled", .code = 5, .count = 1});
    auto faulted = reg.query_value(key, "UseNexusForGameBarEnabled");
    ASSERT_FALSE(faulted.has_value());
    EXPECT_EQ(faulted.error().code, 5u);
    EXPECT_FALSE(is_not_found(faulted.error()));
    EXPECT_TRUE(reg.query_value(key, "UseNexusForGameBarEnabled").has_value()) << "the fault was for one call";
}

TEST_F(SimTest, MachineWideChangesNeedTheElevationMarker) {
    auto& reg = sim->registry();
    const char* path = "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers";
    // Access is decided by the rights asked for when opening: the same key opens for reading but
    // is refused for writing, and the same service opens for a query but is refused for control.
    EXPECT_TRUE(reg.open_key(Hive::local_machine, path, KeyAccess::read).has_value());
    EXPECT_EQ(reg.open_key(Hive::local_machine, path, KeyAccess::set_value).error().code, win32::access_denied);
    EXPECT_EQ(reg.create_key(Hive::local_machine, path).error().code, win32::access_denied);
    EXPECT_EQ(sim->services().open_service("WSearch", ServiceAccess::control).error().code, win32::access_denied);
    EXPECT_TRUE(sim->services().open_service("WSearch", ServiceAccess::query).has_value());

    // The machine was opened before the marker was set, so the marker has to be looked up at each
    // call. It holds until the end of this scope.
    test::ScopedElevation elevated;
    // The key exists already, as the read above showed. Creating it again opens it instead of
    // failing.
    auto key = reg.create_key(Hive::local_machine, path);
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(reg.set_value(*key, "HwSchMode", reg_dword(2)).has_value());
    EXPECT_TRUE(sim->services().open_service("WSearch", ServiceAccess::control).has_value());
}

TEST_F(SimTest, ServicesFollowTheirScript) {
    // Pending states advance by status queries, not by time. stop_polls = 2 gives two stop_pending
    // answers before stopped, and start_polls = -1 never lets the start finish.
    sim->set_service({.name = "Slow",
                      .state = service_state::running,
                      .start_type = service_start::demand,
                      .start_polls = -1,
                      .stop_polls = 2});
    // Opening a service for control is refused without this.
    test::ScopedElevation elevated;
    auto& services = sim->services();
    // Service names ignore case as well: "slow" finds "Slow".
    auto slow = *services.open_service("slow", ServiceAccess::control);
    ASSERT_TRUE(services.stop_service(slow).has_value());
    EXPECT_EQ(*services.query_status(slow), service_state::stop_pending);
    EXPECT_EQ(*services.query_status(slow), service_state::stop_pending);
    EXPECT_EQ(*services.query_status(slow), service_state::stopped);
    EXPECT_EQ(services.stop_service(slow).error().code, win32::service_not_active);
    ASSERT_TRUE(services.start_service(slow).has_value());
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(*services.query_status(slow), service_state::start_pending);

    // A disabled service can still be opened for control; the refusal comes from start_service.
    auto disabled = *services.open_service("RemoteRegistry", ServiceAccess::control);
    EXPECT_EQ(services.start_service(disabled).error().code, win32::service_disabled);
    EXPECT_EQ(services.open_service("Nope", ServiceAccess::query).error().code, win32::service_does_not_exist);
}

TEST_F(SimTest, SeededPowerPlansAndPaths) {
    auto active = sim->power().active_scheme();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(format_guid(*active), "381b4222-f694-41f0-9685-ff5bb260df2e");
    // Names are compared as UTF-8, so the umlaut must survive storage and lookup.
    EXPECT_EQ(*sim->power().friendly_name(*parse_guid("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c")), "Höchstleistung");
    EXPECT_EQ(sim->list_power_plans().size(), 3u);

    auto& env = sim->environment();
    // Drive C: maps to the directory sim->drive(). Either slash and either case of the drive
    // letter are accepted, a path without a drive passes through unchanged, and windows_path goes
    // the opposite way.
    EXPECT_EQ(env.native_path("C:\\Windows\\System32"), sim->drive() / "Windows/System32");
    EXPECT_EQ(env.native_path("c:/Users"), sim->drive() / "Users");
    EXPECT_EQ(env.native_path("/tmp/x"), std::filesystem::path("/tmp/x"));
    EXPECT_EQ(env.windows_path(sim->drive() / "Program Files/Tool/tool.exe"), "C:\\Program Files\\Tool\\tool.exe");
    // The variable holds a Windows path, so it is mapped first. The folder has to exist on disk,
    // not just be named.
    EXPECT_TRUE(std::filesystem::is_directory(env.native_path(*env.variable("APPDATA"))));
}

TEST_F(SimTest, AnotherProcessSeesTheSameMachine) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens a machine of its own instead of using the inherited `sim`, so the
        // changes can reach the parent through the shared storage alone.
        auto other = test::open_sim(dir / "sim");
        other->set_mouse({1, 2, 3});
        other->set_registry_value(Hive::current_user, "Software\\Shared", "Value", reg_dword(42));
        // Ends the child without destructors or the test framework's teardown, which belong to the
        // parent. `other` is not closed either, so each change must be stored by the time its
        // setter returns.
        _exit(0);
    }
    int status = 0;
    // Waiting first makes sure the child has written before the parent reads. The parent's `sim`
    // has been open all along and must see the changes without being reopened.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(*sim->desktop().mouse_parameters(), (MouseParameters{1, 2, 3}));
    EXPECT_EQ(sim->registry_value(Hive::current_user, "software\\shared", "value"), reg_dword(42));
}

TEST(Guid, ParsesTheAcceptedForms) {
    const char* text = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
    // Upper case, missing hyphens, braces and the urn prefix are accepted on input, while
    // format_guid gives back one form, lower case with hyphens.
    for (const char* form : {"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C",
                             "8c5e7fdae8bf4a969a85a6e23a8c635c", "{8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c}",
                             "urn:uuid:8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"}) {
        auto guid = parse_guid(form);
        ASSERT_TRUE(guid.has_value()) << form;
        EXPECT_EQ(format_guid(*guid), text);
    }
    // In turn: nothing, one digit short, a hyphen one place too late, braces without hyphens, a
    // letter that is no hex digit, and a leading blank.
    for (const char* bad : {"", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635", "8c5e7fdae-8bf-4a96-9a85-a6e23a8c635c",
                            "{8c5e7fdae8bf4a969a85a6e23a8c635c}", "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635g",
                            " 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"})
        EXPECT_FALSE(parse_guid(bad).has_value()) << bad;
}

TEST(Utf16, RoundTripAndRepair) {
    // The umlaut becomes one UTF-16 unit, the emoji a surrogate pair.
    for (const char* text : {"", "abc", "Höchstleistung", "🎮 x"})
        EXPECT_EQ(decode_utf16le(encode_utf16le(text)), text);
    // A terminator left in the decoded text would make it longer than the literal and fail the
    // comparison.
    EXPECT_EQ(decode_utf16le(reg_text("mit NUL").data), "mit NUL");
    // The bytes 00 D8 form the unit D800, a high surrogate, but 0041 is no low one. It becomes
    // U+FFFD (EF BF BD in UTF-8) and the "A" is kept. The literal is split because A is a hex
    // digit and would otherwise extend the escape \xBD.
    EXPECT_EQ(decode_utf16le({0x00, 0xD8, 0x41, 0x00}), "\xEF\xBF\xBD"
                                                        "A"); // unpaired surrogate
}

} // namespace
} // namespace pelvaro::platform

namespace pelvaro::platform {
namespace {

TEST(CommandLine, SplitsAsWindowsDoes) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    // Backslashes are special just before a quote: two of them and a quote give one backslash and
    // start a quoted part, while one gives a literal quote. Elsewhere they stay, as in `C:\dir\`.
    // An empty line has no arguments, but a pair of quotes is one empty argument.
    const Case cases[] = {
        {"", {}},
        {"--restore-last-session", {"--restore-last-session"}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"\"C:\\Program Files\\x.exe\" -silent", {"C:\\Program Files\\x.exe", "-silent"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"C:\\dir\\", {"C:\\dir\\"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_command_line(c.text), c.args) << c.text;
}

TEST_F(SimTest, TheShellRecordsWhatItOpens) {
    EXPECT_TRUE(sim->shell().open("explorer.exe", "shell:AppsFolder\\App!Id", std::nullopt).has_value());
    auto missing = sim->shell().open("C:\\Nowhere\\x.exe", "", std::string("C:\\Nowhere"));
    ASSERT_FALSE(missing.has_value());
    // The failed attempt is recorded too, so the list shows what was asked for, not what
    // succeeded.
    ASSERT_EQ(sim->opened().size(), 2u);
    EXPECT_EQ(sim->opened()[0].arguments, "shell:AppsFolder\\App!Id");
    EXPECT_EQ(sim->opened()[1].folder, "C:\\Nowhere");
}

// Windows paths name one file whatever their case, for files on the drive and for what the
// machine records about them.
TEST_F(SimTest, FilePathsIgnoreCase) {
    auto& env = sim->environment();
    auto folder = sim->drive() / "Program Files/Google/Chrome";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file("/bin/true", folder / "chrome.exe");
    // The host's names are case-sensitive, so each part has to be matched against what is on disk
    // and returned in its real spelling.
    EXPECT_EQ(env.native_path("C:\\PROGRAM FILES\\google\\CHROME\\CHROME.EXE"), folder / "chrome.exe");
    EXPECT_EQ(env.native_path("C:\\Program Files\\Missing\\X.exe"), sim->drive() / "Program Files/Missing/X.exe")
        << "a part that does not exist stays as written";

    ASSERT_TRUE(sim->shell().open("C:\\PROGRAM FILES\\GOOGLE\\CHROME\\CHROME.EXE", "", std::nullopt).has_value());

    sim->set_signer("C:\\Program Files\\Google\\Chrome\\chrome.exe", 0, std::string("Google LLC"));
    // Another spelling of the same file must replace the first record, not add a second; the
    // lookup below uses a third spelling.
    sim->set_signer("C:\\PROGRAM FILES\\GOOGLE\\CHROME\\CHROME.EXE", 0, std::string("Google LLC (neu)"));
    EXPECT_EQ(sim->files().verify_trust("c:\\program files\\google\\chrome\\Chrome.exe").signer, "Google LLC (neu)");

    // the programs of this build carry no ".exe"; their Windows names still find them
    std::filesystem::copy_file("/bin/true", dir / "vokt-helper");
    // The ending is dropped because `vokt-helper` exists; with no file `other`, the second name
    // stays as written.
    EXPECT_EQ(env.native_path((dir / "vokt-helper.exe").string()), dir / "vokt-helper");
    EXPECT_EQ(env.native_path((dir / "other.exe").string()), dir / "other.exe");

    sim->set_version_string("C:\\Program Files\\Google\\Chrome\\chrome.exe", "ProductName", "Google Chrome");
    EXPECT_EQ(sim->files().version_string("C:\\PROGRAM FILES\\GOOGLE\\CHROME\\CHROME.EXE", "ProductName"),
              "Google Chrome");
}

// The machine of the process is opened first by every program, which reports a failure its own
// way; one that skipped that still meets no exception but ends with the reason and code 1.
TEST(MachineOfTheProcess, OneThatCannotBeOpenedIsReportedAndEndsTheProgram) {
    test::TempDir dir;
    // A plain file where the machine's folder should be makes opening fail.
    test::write_file(dir / "file", "x");
    test::ScopedEnv env;
    env.set("VOKT_SIM_DIR", (dir / "file").string());
    // Drops any machine an earlier test left, so that open_machine() has to read VOKT_SIM_DIR
    // anew.
    use_machine(nullptr);
    auto opened = open_machine();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Die simulierte Maschine in „" + (dir / "file").string() +
                                  "“ lässt sich nicht öffnen: Der Verzeichnisname ist ungültig.");
    // machine() runs in a child process, so its exit does not end the tests. The text is searched
    // for in stderr, where a partial match is enough.
    EXPECT_EXIT(machine(), testing::ExitedWithCode(1), "Der Verzeichnisname ist ung");

    env.set("VOKT_SIM_DIR", (dir / "sim").string());
    ASSERT_TRUE(open_machine()) << "a later call tries again";
    EXPECT_TRUE(std::filesystem::exists(dir / "sim/sim.db"));
    // The global machine would otherwise outlive this test's folder and be found by later tests.
    use_machine(nullptr);
}

} // namespace
} // namespace pelvaro::platform
