/*
 * Drives the tool commands through the same IPC entry point that callers use and checks their
 * answers, the files the shell was asked to open and the log rows. A simulated machine supplies
 * registry values and signatures, a local HTTPS server plays the code host, and a recording shell
 * takes the place of program starts. The path for a direct download runs publish, tool_offer,
 * tool_download, tool_install, and a step called too early is answered with a refusal text. Tools
 * loaded in the browser go through tool_find_download instead. In both cases the accepted
 * installer shows up again as the "ready" entry of list_tools, which the tests use to see what
 * survived a failure.
 */
#include "app/commands/tool_commands.hpp"
#include "app/compose/command_bodies.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/store/log.hpp"
#include "core/update/file_digest.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"
#include "tests/core/tools/zip_fixture.hpp"
#include "tests/support/forwarding_machine.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/sim_fixture.hpp"

namespace pelvaro::app {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::Value;
using test::write_file;

constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kRelease = "/repos/CXWorld/CapFrameX/releases/latest";
constexpr std::string_view kAsset = "/CXWorld/CapFrameX/releases/download/v1.7.2/CapFrameX_v1.7.2_installer.zip";

// What the shell was asked to open, without starting anything.
class RecordingShell final : public platform::Shell {
public:
    platform::OsResult<void> open(std::string_view file, std::string_view arguments,
                                  const std::optional<std::string>& folder) override {
        // Joins file, arguments and folder with bars, and writes "-" for a missing folder. A page
        // opened without arguments or folder therefore reads "address||-", while an installer
        // reads "path||its folder".
        opened.push_back(std::string(file) + "|" + std::string(arguments) + "|" + folder.value_or("-"));
        return {};
    }
    platform::OsResult<platform::ConsoleRun> run_hidden(std::string_view, const std::vector<std::string>&) override {
        return platform::ConsoleRun{};
    }
    std::vector<std::string> opened;
};

// The simulated machine with a shell of the test's own.
class ToolMachine final : public test::ForwardingMachine {
public:
    using test::ForwardingMachine::ForwardingMachine;
    RecordingShell shell_fake;

    platform::Shell& shell() override { return shell_fake; }
};

class ToolCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = test::open_sim(dir / "sim");
        // The machine is put in place before the App is made and before a command can run, because
        // the commands reach the registry, signatures and shell through it.
        machine = std::make_shared<ToolMachine>(sim);
        platform::use_machine(machine);
        app = std::make_shared<App>(test::must(store::open_database(":memory:", clock)),
                                    engine::new_engine("vokt-helper.exe", {}), dir / "data", "/opt/pelvaro",
                                    std::nullopt);
        auto host = "127.0.0.1:" + std::to_string(server.port());
        // Both sites point at the one test server, whose port is known only at run time. The
        // certificate text lets the client accept the server's own certificate authority.
        app->tool_sites = {.code_host_api = host, .code_host_web = host, .certificate_text = server.ca_pem()};
        shell.handle.manage(app);
        // Downloads exists from the start, so a search there finds an empty folder and not a
        // missing one. With XDG_CONFIG_HOME unset, the user-dirs file is looked up in .config
        // below the HOME set here.
        fs::create_directories(home / "Downloads");
        env.set("HOME", home.string());
        env.set("XDG_CONFIG_HOME", std::nullopt);
    }
    void TearDown() override {
        // Commands may still be running as tasks when a test body ends. They have to finish before
        // the machine is taken away in the next line, since they may still use it.
        wait_for_command_tasks(std::chrono::seconds(10));
        platform::use_machine(nullptr);
    }

    // Hands the call to the IPC layer and blocks on the box until the answer arrives, so
    // consecutive calls in a test run strictly one after the other.
    Answer call(std::string name, Value arguments = Value::object()) {
        auto box = std::make_shared<test::AnswerBox>();
        handle_ipc_call(test::make_call(std::move(name), std::move(arguments), box), shell.handle,
                        builtin_command_bodies());
        return box->wait();
    }
    Answer call_id(std::string name, std::string_view id) { return call(std::move(name), Value{{"id", id}}); }

    // The code host's newest release with the archive as its asset.
    void publish(const std::string& archive, const std::string& digest) {
        server.serve(std::string(kAsset), archive);
        server.serve(
            std::string(kRelease),
            base::json::write_compact(Value{{"tag_name", "v1.7.2"},
                                            {"assets", Value::array({Value{{"name", "CapFrameX_v1.7.2_installer.zip"},
                                                                           {"browser_download_url", server.url(kAsset)},
                                                                           {"digest", "sha256:" + digest},
                                                                           {"size", archive.size()}}})}}));
    }
    std::string digest_of(const std::string& bytes) {
        // The hash function used here reads a file, so the bytes take a detour through the
        // temporary folder.
        write_file(dir / "digest.bin", bytes);
        return test::must(update::sha256_file(dir / "digest.bin"));
    }
    // Gives up to 100 entries as "level message", newest first: the last thing a test did is at
    // index 0.
    std::vector<std::string> log_messages() {
        std::vector<std::string> out;
        for (const auto& entry : test::must(store::query_log(*app->db, std::nullopt, "", 100)))
            out.push_back(entry.level + " " + entry.message);
        return out;
    }
    // Asks list_tools afresh for the stored installer of one tool. An unknown id yields a text and
    // not null, so a mistyped id cannot pass for "nothing ready".
    Value ready(std::string_view id) {
        for (const auto& entry : call("list_tools").value)
            if (entry["id"] == id)
                return entry["ready"];
        return "<no such tool>";
    }

    // Members are built in this order and destroyed in reverse. home is derived from dir, so dir
    // must come first, and clock must stay ahead of shell and app because the database opened for
    // the app uses it.
    test::TempDir dir;
    fs::path home = dir / "home";
    test::ScopedEnv env;
    test::HttpsServer server;
    std::shared_ptr<platform::sim::SimMachine> sim;
    std::shared_ptr<ToolMachine> machine;
    test::FakeClock clock;
    test::FakeShell shell;
    std::shared_ptr<App> app;
};

TEST_F(ToolCommandsTest, ListToolsShowsInstalledVersionsRunningProgramsAndNoInstallerYet) {
    Answer none = call("list_tools");
    ASSERT_TRUE(none.resolved) << none.text();
    ASSERT_EQ(none.value.size(), 3u);
    for (const auto& entry : none.value) {
        EXPECT_EQ(entry["running"], false) << "no automation tick yet";
        EXPECT_TRUE(entry["ready"].is_null());
    }

    // DisplayName carries the version in its text, yet the part is expected as plain "HWiNFO64"
    // with "8.12" in a field of its own.
    sim->set_registry_value(platform::Hive::local_machine, std::string(kUninstall) + "\\HWiNFO64", "DisplayName",
                            platform::reg_text("HWiNFO64 Version 8.12"));
    sim->set_registry_value(platform::Hive::local_machine, std::string(kUninstall) + "\\HWiNFO64", "DisplayVersion",
                            platform::reg_text("8.12"));
    // Sets the process list by hand, as no automation tick runs in this test. Only the process
    // belonging to the first tool is listed, so the first is running but not installed and the
    // third is installed but not running.
    app->latest_processes.set({system::ProcessEntry{.pid = 7, .name = "rtss.exe"}});
    Value tools = call("list_tools").value;
    EXPECT_EQ(base::json::write_compact(tools[2]["parts"]),
              R"([{"name":"HWiNFO64","installed":true,"version":"8.12"}])");
    EXPECT_EQ(tools[2]["installed"], true);
    EXPECT_EQ(tools[2]["running"], false);
    EXPECT_EQ(tools[0]["running"], true) << "running with nothing installed";
    EXPECT_EQ(tools[0]["installed"], false);
    std::vector<std::string> keys;
    for (const auto& [key, value] : tools[0].items())
        keys.push_back(key);
    // Comparing vectors checks the order of the keys as well as their names, so adding or moving a
    // field in the answer needs a change here.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "features", "publisher", "page", "hint",
                                              "viaBrowser", "installed", "running", "parts", "ready"}));
}

TEST_F(ToolCommandsTest, AFailedDownloadKeepsTheFirstCheckedInstaller) {
    // Neither step can be skipped: a download needs an offer shown before it, and an install needs
    // an installer that has passed its check.
    EXPECT_EQ(call_id("tool_download", "capframex").text(), "Bitte zuerst die Quelle anzeigen lassen.");
    EXPECT_EQ(call_id("tool_install", "capframex").text(), "Es ist kein geprüfter Installer vorhanden.");

    const std::string archive = test::zip_bytes({{.name = "CapFrameX_Setup.exe", .content = "first", .zstd = true}});
    publish(archive, digest_of(archive));
    Answer offer = call_id("tool_offer", "capframex");
    ASSERT_TRUE(offer.resolved) << offer.text();
    EXPECT_EQ(offer.value["version"], "1.7.2");
    app->download_cancel = true; // a cancel of an earlier download does not stop the next one
    Answer first = call_id("tool_download", "capframex");
    ASSERT_TRUE(first.resolved) << first.text();
    // The archive is unpacked into a "setup" folder below the tool's own download folder, and the
    // answer names the unpacked program, not the archive.
    auto installer = dir / "data" / "downloads" / "capframex" / "setup" / "CapFrameX_Setup.exe";
    EXPECT_EQ(first.value["path"], installer.string());
    EXPECT_EQ(first.value["hash_confirmed"], true);
    // No signer was set for this file, and it is still accepted: for this tool the confirmed
    // digest is enough.
    EXPECT_TRUE(first.value["signer"].is_null());
    EXPECT_EQ(ready("capframex"), first.value);

    // the second release's archive does not match its stated digest
    publish(test::zip_bytes({{.name = "CapFrameX_Setup.exe", .content = "second"}}), digest_of(archive));
    ASSERT_TRUE(call_id("tool_offer", "capframex").resolved);
    Answer second = call_id("tool_download", "capframex");
    EXPECT_FALSE(second.resolved);
    EXPECT_EQ(ready("capframex"), first.value);

    ASSERT_TRUE(call_id("tool_install", "capframex").resolved);
    // The install after the failed download starts the first installer, with no arguments and its
    // own folder as the working folder.
    EXPECT_EQ(machine->shell_fake.opened,
              std::vector<std::string>{installer.string() + "||" + installer.parent_path().string()});

    auto messages = log_messages();
    // Read from the bottom up: index 4 and 3 are the first download and its check, 2 and 1 the
    // second download and its failure, 0 the start of the installer.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[0], "info Installationsassistent für capframex gestartet.");
    EXPECT_EQ(messages[1], "error capframex: " + second.text());
    EXPECT_EQ(messages[2], "info Lade " + server.url(kAsset));
    EXPECT_EQ(messages[3], "info capframex geprüft. Signatur: keine");
    EXPECT_EQ(messages[4], "info Lade " + server.url(kAsset));
}

TEST_F(ToolCommandsTest, AnInstallerChangedSinceItsCheckIsNotStartedAndNothingIsLogged) {
    const std::string archive = test::zip_bytes({{.name = "CapFrameX_Setup.exe", .content = "first"}});
    publish(archive, digest_of(archive));
    ASSERT_TRUE(call_id("tool_offer", "capframex").resolved);
    Answer checked = call_id("tool_download", "capframex");
    ASSERT_TRUE(checked.resolved) << checked.text();
    // Overwrites the unpacked program after it was accepted. The install has to look at the bytes
    // again at start time and not rely on the earlier result.
    write_file(checked.value["path"].get<std::string>(), "changed");
    // The count is taken after the download has logged its own rows, so it shows whether the
    // refused install added one.
    auto logged = log_messages().size();
    EXPECT_EQ(call_id("tool_install", "capframex").text(),
              "Die Datei wurde nach der Prüfung verändert und wird nicht gestartet.");
    EXPECT_TRUE(machine->shell_fake.opened.empty());
    EXPECT_EQ(log_messages().size(), logged);
}

TEST_F(ToolCommandsTest, FindsTheBrowserDownloadInTheUsersDownloadsFolder) {
    EXPECT_TRUE(call_id("tool_find_download", "afterburner").value.is_null()) << "nothing downloaded";

    // the user-dirs file names another folder
    fs::create_directories(home / ".config");
    write_file(home / ".config" / "user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n");
    // A configured folder that does not exist is an error, unlike an existing folder without a
    // match, which answers null.
    EXPECT_EQ(call_id("tool_find_download", "afterburner").text(), "Der Download-Ordner wurde nicht gefunden.");
    fs::create_directories(home / "Heruntergeladen");
    // The archive holds a document in a subfolder ahead of the program, so the search must pick
    // the executable and not simply the first entry.
    test::write_zip(home / "Heruntergeladen" / "MSIAfterburnerSetup466Beta.zip",
                    {{.name = "Guide/ReadMe.pdf", .content = "x"},
                     {.name = "MSIAfterburnerSetup466Beta.exe", .content = "setup", .zstd = true}});
    auto extracted = dir / "data" / "downloads" / "afterburner" / "setup" / "MSIAfterburnerSetup466Beta.exe";

    // The signature is attached to the path where the program will be unpacked, so it has to be
    // set before the command runs and checks it there.
    sim->set_signer(extracted.string(), platform::kTrustNoSignature, std::nullopt);
    Answer unsigned_file = call_id("tool_find_download", "afterburner");
    EXPECT_EQ(unsigned_file.text(), "Die Signatur ist nicht gültig (keine Signatur). Die Datei wird nicht gestartet.");

    sim->set_signer(extracted.string(), 0, "Micro-Star International Co., Ltd.");
    Answer found = call_id("tool_find_download", "afterburner");
    ASSERT_TRUE(found.resolved) << found.text();
    EXPECT_EQ(found.value["path"], extracted.string());
    // The signature alone decides here. No digest was stated for a file the user downloaded, so
    // hash_confirmed stays false, unlike after tool_download.
    EXPECT_EQ(found.value["hash_confirmed"], false);
    EXPECT_EQ(ready("afterburner"), found.value);

    // an old file only: null, and the installer found before stays
    fs::last_write_time(home / "Heruntergeladen" / "MSIAfterburnerSetup466Beta.zip",
                        fs::file_time_type::clock::now() - std::chrono::hours(25));
    EXPECT_TRUE(call_id("tool_find_download", "afterburner").value.is_null());
    EXPECT_EQ(ready("afterburner"), found.value);
    EXPECT_TRUE(call_id("tool_find_download", "hwinfo").value.is_null());
    EXPECT_EQ(call_id("tool_find_download", "x").text(), "Unbekanntes Analyseprogramm.");
}

TEST_F(ToolCommandsTest, OpensAProgramsPage) {
    ASSERT_TRUE(call_id("tool_open_page", "hwinfo").resolved);
    // The trailing "-" shows that no folder was passed along with the address.
    EXPECT_EQ(machine->shell_fake.opened, std::vector<std::string>{"https://www.hwinfo.com/download/||-"});
    EXPECT_EQ(call_id("tool_open_page", "x").text(), "Unbekanntes Programm.");
    // A tool that is loaded in the browser has no offer to show, so tool_offer refuses it with a
    // text of its own.
    EXPECT_EQ(call_id("tool_offer", "afterburner").text(), "Dieses Programm wird im Browser geladen.");
}

} // namespace
} // namespace pelvaro::app
