/*
 * Runs the update commands against a signed manifest on a local server and follows an install up
 * to the point where the supervisor takes over. A test usually publishes releases, runs
 * check_update so that the offer is stored, and then calls install_version. The install refuses
 * early or downloads the installer, writes job.json, starts the supervisor and asks the program's
 * loop to exit. Results are read from the files below the updates folder, the settings, the log
 * rows of the update area and what the fake shell recorded. Further tests cover the health mark
 * after a start, snoozing and the background check with its notification.
 */
#include "app/commands/update_commands.hpp"
#include "app/compose/command_bodies.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/files/backup_folder.hpp"
#include "core/base/time_text.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/update/file_digest.hpp"
#include "core/update/hand_over.hpp"
#include "core/update/update_info.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/log_rows.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/time_zone.hpp"
#include "tests/support/update_fixtures.hpp"

namespace pelvaro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::write_compact;

// Recognisable content, so a test can tell that the supervisor in the updates folder is a copy of
// the one in the install folder.
constexpr std::string_view kSupervisorBytes = "the supervisor program";
constexpr std::string_view kNoConsent =
    "Für diese Version muss eine ältere Datenbank eingespielt werden. Das wurde nicht bestätigt.";

struct Row {
    std::string level, message;
    bool operator==(const Row&) const = default;
};

// Lets a failed comparison of log rows print their text. It has to sit in the namespace of Row for
// the test library to find it.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.level << ": " << row.message;
}

// Hashes bytes in memory, so a release can be described before its installer is ever written to
// disk.
std::string sha256_of(std::string_view bytes) {
    update::Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex();
}

// Pelvaro on a data folder and install folder of its own, the simulated machine, and a local
// update server whose manifests are signed with the test's key.
class UpdateCommandsTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // Both folders must exist before the database file is opened in one and the supervisor is
        // written into the other.
        fs::create_directories(data);
        fs::create_directories(install_dir);
        // this build's programs carry no ".exe"; the machine maps the Windows name onto them
        write_file(install_dir / "vokt-supervisor", kSupervisorBytes);
        app = std::make_shared<app::App>(must(store::open_database(data / "pelvaro.db", clock)),
                                         engine::new_engine("vokt-helper.exe", {}), data, install_dir, std::nullopt);
        shell.handle.manage(app);
        // The settings are loaded, changed and stored as a whole, so the fields not touched here
        // keep their default values.
        auto settings = store::load_settings(db());
        settings.update_url = server.url("/");
        settings.update_ca_pem = server.ca_pem();
        settings.notify_update = true;
        ASSERT_OK(store::store_settings(db(), settings));
        use_schema(store::CURRENT_SCHEMA_VERSION);
    }
    void TearDown() override {
        // An install may still be running when a test ends. It has to finish while the simulated
        // machine, the server and the data folder are still there.
        EXPECT_TRUE(app::wait_for_command_tasks(kAnswerDeadline));
        SimTest::TearDown();
    }

    store::Database& db() { return *app->db; }

    // The commands as a build whose database has this schema.
    void use_schema(std::int64_t schema) {
        // Starts from an empty table, so a later call with another schema leaves no command behind
        // that was bound to the earlier build. The table holds just the update commands. Only the
        // build's schema number changes, the database file stays as it is.
        bodies = app::CommandBodies{};
        build = app::UpdateBuild{.public_key = signer.public_key_text(), .database_schema = schema};
        app::add_update_commands(bodies, build);
    }

    // A release whose installer the server holds.
    update::Release offer(const std::string& version) {
        auto release = valid_release(version);
        // The text names the version, so two releases never share a digest. For "0.13.0" the
        // installer has 19 + 200000 = 200019 bytes, and size and digest are taken from it before
        // it is moved into the server.
        std::string installer = "installer of " + version + std::string(200000, 'x');
        release.size = installer.size();
        release.sha256 = sha256_of(installer);
        server.serve("/" + release.file, std::move(installer));
        return release;
    }
    void publish(std::vector<update::Release> releases) {
        // The same string is served and signed. Producing the text twice would risk a signature
        // over other bytes than those the client receives.
        std::string text = manifest_text(manifest_of(std::move(releases)));
        server.serve("/manifests/stable.json", text);
        server.serve("/manifests/stable.json.sig", signer.sign(text));
    }

    // Returns without waiting for the answer, for tests that act while a command is still running.
    // call() is the waiting form.
    std::shared_ptr<AnswerBox> send(std::string name, Value arguments = Value::object()) {
        auto box = std::make_shared<AnswerBox>();
        app::handle_ipc_call(make_call(std::move(name), std::move(arguments), box), shell.handle, bodies);
        return box;
    }
    Answer call(std::string name, Value arguments = Value::object()) {
        return send(std::move(name), std::move(arguments))->wait();
    }
    Answer install(const std::string& version, bool accept_old_database = false) {
        return call("install_version", Value{{"version", version}, {"acceptOldDatabase", accept_old_database}});
    }
    // Stores the published manifest as the current offer. It has to run after publish(), since an
    // install looks up its version in what the last check stored.
    void checked() {
        auto answer = call("check_update");
        ASSERT_TRUE(answer.resolved) << answer.text();
    }

    // Tells a setting that was never written (nullopt) from one that was written as an empty text.
    std::optional<std::string> setting(std::string_view key) { return must(store::get_setting(db(), key)); }

    // The log rows of the update area, oldest first.
    std::vector<Row> rows() {
        std::vector<Row> out;
        for (const auto& entry : test::log_rows(db(), "Update"))
            out.push_back({entry.level, entry.message});
        return out;
    }
    std::vector<std::string> events(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& e : shell.windows.emitted)
            if (e.event == name)
                out.push_back(e.payload);
        return out;
    }
    // Waits until an "update-progress" event has reported `done` bytes.
    bool progress_reported(std::size_t done) {
        // The comma after the number is part of the search, so 19 bytes do not match a report of
        // 190 or 200019.
        const std::string wanted = fmt::format(R"("done":{},)", done);
        for (auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
            // The install is still running and emitting events at this time, so the list is read
            // under the shell's lock. The lock ends with each round, before the sleep, which lets
            // the next event in.
            const std::scoped_lock lock(shell_lock());
            for (const auto& e : shell.windows.emitted)
                if (e.event == "update-progress" && e.payload.find(wanted) != std::string::npos)
                    return true;
        }
        return false;
    }
    // Keeps just the notification lines of the shell's common log, in the order they were shown.
    std::vector<std::string> notifications() {
        std::vector<std::string> out;
        for (const auto& line : shell.log)
            if (line.starts_with("notify "))
                out.push_back(line);
        return out;
    }
    // Nothing of an install happened: no job, no supervisor started, the program still running.
    void expect_no_hand_over() {
        EXPECT_FALSE(fs::exists(updates / "job.json"));
        EXPECT_TRUE(shell.launcher.started.empty());
        EXPECT_TRUE(shell.loop.exit_codes.empty());
    }

    // Fixes the local time zone for the whole test, so that local times written by the program do
    // not depend on the computer running it.
    ScopedTimeZone zone{kBerlin};
    HttpsServer server;
    ManifestSigner signer;
    FakeClock clock;
    FakeShell shell;
    fs::path data = dir / "data";
    fs::path install_dir = dir / "install";
    fs::path updates = data / "updates";
    std::shared_ptr<app::App> app;
    // Kept as a member because the background check takes the build directly, and because a test
    // swaps the key in it before registering the commands again.
    app::UpdateBuild build;
    app::CommandBodies bodies;
};

// Each step removes one obstacle and expects the next refusal, which pins down the order: stored
// offer, offered version, active profile, database schema, consent.
TEST_F(UpdateCommandsTest, InstallRefusesInOrderBeforeAnythingIsDownloaded) {
    auto release = offer("0.13.0");
    EXPECT_EQ(install("0.13.0").text(), "Bitte zuerst nach Updates suchen.");

    publish({release});
    checked();
    EXPECT_EQ(install("0.14.0").text(), "Diese Version bietet der Server nicht mehr an.");
    EXPECT_EQ(install("0.13").text(), "Diese Version bietet der Server nicht mehr an.") << "the exact text counts";

    // An open session is what counts as an active profile. It is finished again below so that the
    // schema check can be reached.
    auto session = must(engine::start_session(db(), "p1", "Shooter", "Manuell"));
    EXPECT_EQ(install("0.13.0").text(),
              "Bitte zuerst das aktive Profil deaktivieren, damit alle Einstellungen zurückgesetzt sind.");
    must(engine::finish_session(db(), session));

    // a build one schema ahead: the release needs an older database
    use_schema(2);
    EXPECT_EQ(install("0.13.0").text(), "Version 0.13.0 liest Datenbanken nur bis Schema 1, deine hat Schema 2. Eine "
                                        "passende Sicherung gibt es nicht.");
    // The database file still has its real schema, as use_schema() changed only the build, so a
    // backup made now fits the release. The refusal turns from "no backup" into "not confirmed".
    must(app::backup_to_folder(*app, "manuell"));
    EXPECT_EQ(install("0.13.0").text(), kNoConsent);

    EXPECT_EQ(server.hits("/" + release.file), 0);
    // Not even the updates folder is made by a refused install, and the one log row comes from the
    // check before.
    EXPECT_FALSE(fs::exists(updates));
    expect_no_hand_over();
    EXPECT_EQ(rows(), (std::vector<Row>{{"info", "Nach Updates gesucht."}}));
    EXPECT_TRUE(events("update-progress").empty());
}

TEST_F(UpdateCommandsTest, InstallWaitsForARunningMeasurementBeforeTheActiveProfile) {
    auto release = offer("0.13.0");
    publish({release});
    checked();
    auto session = must(engine::start_session(db(), "p1", "Shooter", "Manuell"));
    // Measurement and profile are now both in the way. The measurement is named first, and
    // finishing the session alone does not change the answer.
    app->bench_run.set(app::RunningBench{.status = {.phase = "waiting", .game = "Shooter", .source = "presentmon"}});
    const std::string refused = "Es läuft eine Messung. Bitte zuerst beenden.";
    EXPECT_EQ(install("0.13.0").text(), refused);
    must(engine::finish_session(db(), session));
    EXPECT_EQ(install("0.13.0").text(), refused);

    EXPECT_EQ(server.hits("/" + release.file), 0);
    expect_no_hand_over();
    EXPECT_EQ(rows(), (std::vector<Row>{{"info", "Nach Updates gesucht."}}));

    // Once the run is over the same install goes ahead.
    app->bench_run.set(std::nullopt);
    auto answer = install("0.13.0");
    EXPECT_TRUE(answer.resolved) << answer.text();
}

TEST_F(UpdateCommandsTest, InstallHandsTheJobToTheSupervisorAndEnds) {
    auto release = offer("0.13.0");
    publish({release});
    checked();
    app->download_cancel = true; // left over from a cancelled download
    auto answer = install("0.13.0");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_TRUE(answer.value.is_null());

    auto text = read_file(updates / "job.json");
    // Checks the raw text as well as the parsed job, because the order of the fields and the
    // indentation would be lost in parsing.
    EXPECT_TRUE(text.starts_with("{\n  \"from\": \"0.12.0\",\n  \"to\": \"0.13.0\",\n")) << text;
    auto job = must(update::parse_job(text));
    // The token has the shape of a UUID in text form: 32 hexadecimal digits and four hyphens make
    // 36 characters.
    EXPECT_EQ(job.token.size(), 36u);
    EXPECT_EQ(job.token.find_first_not_of("0123456789abcdef-"), std::string::npos) << job.token;
    // The program under test runs inside the test process, so its process id is the one the
    // supervisor is told about.
    EXPECT_EQ(job.app_pid, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(job.install_dir, install_dir);
    EXPECT_EQ(job.exe, "Pelvaro");
    EXPECT_EQ(job.setup, updates / "setups" / "Pelvaro_0.13.0_Setup.exe");
    // Hashes the file that was really written and not just the value copied into the job in the
    // next line.
    EXPECT_EQ(must(update::sha256_file(job.setup)), release.sha256);
    EXPECT_EQ(job.setup_sha256, release.sha256);
    EXPECT_EQ(job.database, data / "pelvaro.db");
    EXPECT_EQ(job.database_backup.parent_path(), data / "backups");
    EXPECT_TRUE(job.database_backup.filename().string().ends_with("-vor-0.13.0.db")) << job.database_backup;
    EXPECT_TRUE(fs::exists(job.database_backup));
    // The release can read the present schema, so no older database is needed. The field is still
    // written, as an explicit null.
    EXPECT_EQ(job.database_for_target, std::nullopt);
    EXPECT_NE(text.find("\"database_for_target\": null"), std::string::npos);
    EXPECT_EQ(job.work_dir, updates);
    EXPECT_EQ(job.health_timeout_s, 60u);

    // The supervisor is copied out of the install folder and started from the updates folder, with
    // the path of the job as its single argument.
    EXPECT_EQ(read_file(updates / "vokt-supervisor.exe"), kSupervisorBytes);
    using Started = FakeLauncher::Started;
    EXPECT_EQ(shell.launcher.started,
              (std::vector<Started>{{updates / "vokt-supervisor.exe", {(updates / "job.json").string()}, updates}}));
    EXPECT_EQ(shell.loop.exit_codes, (std::vector<int>{0}));
    // Launcher and loop write into one common log, so positions in it give the order of events. A
    // missing start would yield the end position, which is not below that of the exit, and the
    // check would fail.
    auto launched =
        std::find(shell.log.begin(), shell.log.end(), "launcher.start " + (updates / "vokt-supervisor.exe").string());
    EXPECT_LT(launched - shell.log.begin(),
              std::find(shell.log.begin(), shell.log.end(), "loop.exit 0") - shell.log.begin())
        << "the supervisor is started before the program ends";

    // The install clears the flag itself. Had the old value been kept, this download would have
    // been cancelled.
    EXPECT_FALSE(app->download_cancel.load());
    auto progress = events("update-progress");
    ASSERT_FALSE(progress.empty());
    // The last report must have done equal to total. The doubled braces are the format library's
    // way to write a literal brace.
    EXPECT_EQ(progress.back(), fmt::format(R"({{"id":"0.13.0","done":{0},"total":{0}}})", release.size));
    EXPECT_EQ(rows(), (std::vector<Row>{{"info", "Nach Updates gesucht."},
                                        {"info", "Lade Version 0.13.0."},
                                        {"info", "Wechsle von 0.12.0 zu 0.13.0."}}));
    // 0.13.0 is newer than the running 0.12.0, so the running version is kept as "previous" and
    // "left" is not written at all.
    EXPECT_EQ(setting("update.previous"), "0.12.0");
    EXPECT_EQ(setting("update.left"), std::nullopt);
}

TEST_F(UpdateCommandsTest, ASecondInstallWhileOneRunsIsRefusedBeforeAnythingChanges) {
    auto release = offer("0.13.0");
    publish({release});
    checked();
    // The first install's installer comes from a server that holds its answer until it goes.
    auto holding = std::make_unique<HttpsServer>();
    holding->hang("/" + release.file);
    auto settings = store::load_settings(db());
    // Only the address changes; the offer stored by the check stays valid. The install takes the
    // server from the settings at the time it runs.
    settings.update_url = holding->url("/");
    ASSERT_OK(store::store_settings(db(), settings));
    auto first = std::make_shared<AnswerBox>();
    app::handle_ipc_call(
        make_call("install_version", Value{{"version", "0.13.0"}, {"acceptOldDatabase", false}}, first), shell.handle,
        bodies);
    // Waits up to 3000 times 10 ms, about 30 seconds, until the first download has reached the
    // server. Before that, the second call might not meet a running install.
    for (int i = 0; i < 3000 && holding->hits("/" + release.file) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(holding->hits("/" + release.file), 1);

    EXPECT_EQ(install("0.13.0").text(), "Es läuft bereits ein Update.");
    EXPECT_EQ(rows().back(), (Row{"info", "Lade Version 0.13.0."}));
    EXPECT_EQ(rows().size(), 2u) << "the second call logs nothing";

    // Taking the server away ends the held request, so the first install fails. Waiting for its
    // answer makes sure it is over before the next one is tried.
    holding.reset();
    EXPECT_FALSE(first->wait().resolved);
    expect_no_hand_over();

    // Once the first has ended, the next one runs.
    settings.update_url = server.url("/");
    ASSERT_OK(store::store_settings(db(), settings));
    auto answer = install("0.13.0");
    EXPECT_TRUE(answer.resolved) << answer.text();
}

TEST_F(UpdateCommandsTest, WithConsentTheFittingOlderDatabaseGoesIntoTheJob) {
    publish({offer("0.13.0")});
    checked();
    // The check ran with the real schema and the build then moves one ahead, so the release
    // suddenly needs an older database. The backup made after it is the one both commands must
    // name.
    use_schema(2);
    auto backup = must(app::backup_to_folder(*app, "manuell"));
    auto offered = call("check_compatibility", Value{{"version", "0.13.0"}});
    ASSERT_TRUE(offered.resolved) << offered.text();
    EXPECT_EQ(offered.value.at("kind"), "backup");
    EXPECT_EQ(offered.value.at("file"), backup.string());

    // The same request without consent is refused in the order test above. With it, the backup's
    // path becomes the database for the target version.
    auto answer = install("0.13.0", true);
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(must(update::parse_job(read_file(updates / "job.json"))).database_for_target, backup);
}

TEST_F(UpdateCommandsTest, CheckCompatibilityNeedsTheOfferedRelease) {
    EXPECT_EQ(call("check_compatibility", Value{{"version", "0.13.0"}}).text(), "Bitte zuerst nach Updates suchen.");
    publish({offer("0.13.0")});
    checked();
    EXPECT_EQ(call("check_compatibility", Value{{"version", "0.14.0"}}).text(),
              "Diese Version bietet der Server nicht mehr an.");
    // The release reads the build's own schema, so the answer holds nothing but its kind, with no
    // file to name.
    EXPECT_EQ(write_compact(call("check_compatibility", Value{{"version", "0.13.0"}}).value), R"({"kind":"ok"})");
}

TEST_F(UpdateCommandsTest, TheRunningVersionIsRememberedAsLeftOrPrevious) {
    publish({offer("0.11.0"), offer("0.13.0"), offer("0.12.0")});
    checked();
    struct Case {
        std::string target;
        std::string_view key;
    };
    // Going from 0.12.0 down to 0.11.0 fills "left"; going up to 0.13.0 or installing 0.12.0 again
    // fills "previous".
    const std::vector<Case> cases{
        {"0.11.0", "update.left"}, {"0.13.0", "update.previous"}, {"0.12.0", "update.previous"}};
    for (const auto& c : cases) {
        // Both settings are emptied before each case, so a value left by the case before cannot
        // pass, and the setting not meant must still be empty afterwards.
        ASSERT_OK(store::set_setting(db(), "update.left", ""));
        ASSERT_OK(store::set_setting(db(), "update.previous", ""));
        auto answer = install(c.target);
        ASSERT_TRUE(answer.resolved) << c.target << ": " << answer.text();
        for (std::string_view key : {"update.left", "update.previous"})
            EXPECT_EQ(setting(key), key == c.key ? "0.12.0" : "") << c.target << " " << key;
    }
}

TEST_F(UpdateCommandsTest, AFailedDownloadIsLoggedAndLeavesNoJob) {
    auto release = offer("0.13.0");
    publish({release});
    checked();
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string error;
    };
    // The first body has exactly the promised size, so the length gives nothing away and only the
    // digest can reject it.
    const std::vector<Case> cases{
        {"another file", std::string(release.size, 'y'), 200, "Die Prüfsumme stimmt nicht. Die Datei wurde verworfen."},
        {"gone from the server", "", 404, "Die Datei wurde auf dem Server nicht gefunden (404)."},
    };
    for (const auto& c : cases) {
        server.serve("/" + release.file, c.body, c.status);
        EXPECT_EQ(install("0.13.0").text(), c.error) << c.what;
        EXPECT_EQ(rows().back(), (Row{"error", "Version 0.13.0: " + c.error})) << c.what;
        // A rejected file must not remain under the installer's final name, where a later install
        // could find it.
        EXPECT_FALSE(fs::exists(updates / "setups" / "Pelvaro_0.13.0_Setup.exe")) << c.what;
    }
    expect_no_hand_over();
    // The supervisor is copied only after the download has succeeded, and the running version is
    // not remembered for an install that never came about.
    EXPECT_FALSE(fs::exists(updates / "vokt-supervisor.exe"));
    EXPECT_EQ(setting("update.previous"), std::nullopt);
}

TEST_F(UpdateCommandsTest, CancelDownloadEndsAnInstallWhileTheServerSendsNothing) {
    auto release = offer("0.13.0");
    publish({release});
    checked();
    const std::string sent = "installer of 0.13.0";
    // The server sends these 19 bytes and then nothing more, so the cancel has to end a transfer
    // that is waiting for data.
    server.stall("/" + release.file, sent);
    auto installing = send("install_version", Value{{"version", "0.13.0"}, {"acceptOldDatabase", false}});
    // Both waits are needed before the cancel. An install clears the cancel flag when it begins,
    // so a cancel sent too early would be lost and the download would go on waiting.
    EXPECT_TRUE(server.wait_for_stalls("/" + release.file));
    EXPECT_TRUE(progress_reported(sent.size())) << "the download waits for more";

    // The command of the dialog's "Download abbrechen", as the program has it.
    auto cancelled = std::make_shared<AnswerBox>();
    // The fixture's own table holds just the update commands, so this call uses the program's full
    // table. Both act on the same App and its cancel flag.
    app::handle_ipc_call(make_call("cancel_download", Value::object(), cancelled), shell.handle,
                         app::builtin_command_bodies());
    EXPECT_TRUE(cancelled->wait().resolved);

    EXPECT_EQ(installing->wait().text(), "Der Download wurde abgebrochen.");
    EXPECT_EQ(rows().back(), (Row{"error", "Version 0.13.0: Der Download wurde abgebrochen."}));
    EXPECT_FALSE(fs::exists(updates / "setups" / "Pelvaro_0.13.0_Setup.exe"));
    // The partly written file under its temporary name has to go as well, not just the finished
    // installer.
    EXPECT_FALSE(fs::exists(updates / "setups" / "Pelvaro_0.13.0_Setup.part"));
    expect_no_hand_over();
}

TEST_F(UpdateCommandsTest, AMissingSupervisorIsReportedAfterTheDownload) {
    auto release = offer("0.13.0");
    publish({release});
    checked();
    // The check and the stored offer are not affected by this, so the install gets as far as the
    // download before it misses the supervisor.
    fs::remove(install_dir / "vokt-supervisor");
    EXPECT_EQ(install("0.13.0").text(), "Der Update-Begleiter fehlt. Bitte Pelvaro neu installieren.");
    EXPECT_EQ(must(update::sha256_file(updates / "setups" / "Pelvaro_0.13.0_Setup.exe")), release.sha256)
        << "the installer stays for the next try";
    expect_no_hand_over();
    // The last row is still the start of the download: this refusal reaches the caller as an
    // answer and is not logged.
    EXPECT_EQ(rows().back(), (Row{"info", "Lade Version 0.13.0."}));
}

TEST_F(UpdateCommandsTest, AppReadyWritesTheHealthMarkOnce) {
    auto ready = [&] {
        auto answer = call("app_ready");
        EXPECT_TRUE(answer.resolved) << answer.text();
        EXPECT_TRUE(answer.value.is_null());
    };
    // Without a token, as in a start that no supervisor is waiting for, the command succeeds but
    // writes neither mark nor log row.
    ready();
    EXPECT_FALSE(fs::exists(updates / "healthy"));
    EXPECT_TRUE(rows().empty());

    const std::string token = "0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b";
    fs::create_directories(updates);
    app->health_token.set(token);
    // The first call writes the token into the mark and takes it out of the App. The second finds
    // none, which is why just one log row is expected.
    ready();
    ready();
    EXPECT_EQ(read_file(updates / "healthy"), token);
    EXPECT_EQ(rows(), (std::vector<Row>{{"info", "Version 0.12.0 läuft."}}));
    EXPECT_EQ(app->health_token.get(), std::nullopt);
}

TEST_F(UpdateCommandsTest, AHealthMarkThatCannotBeWrittenStillUsesUpTheToken) {
    app->health_token.set("0f8e4c1a-2b3d-4e5f-8a9b-0c1d2e3f4a5b"); // no updates folder
    EXPECT_TRUE(call("app_ready").text().starts_with("Dateifehler: "));
    // The second call succeeds because the token was already taken by the failed one, so the write
    // is not tried again.
    EXPECT_TRUE(call("app_ready").resolved);
    EXPECT_TRUE(rows().empty());
}

TEST_F(UpdateCommandsTest, CheckUpdateLogsAndAnswersTheStatus) {
    // Nothing has been published yet, so the server answers 404. The caller gets the plain text,
    // the log the same text behind a prefix.
    auto failed = call("check_update");
    EXPECT_EQ(failed.text(), "Die Datei wurde auf dem Server nicht gefunden (404).");
    EXPECT_EQ(rows(), (std::vector<Row>{{"warn", "Prüfung fehlgeschlagen: Die Datei wurde auf dem Server nicht "
                                                 "gefunden (404)."}}));

    publish({offer("0.13.0"), offer("0.11.0")});
    auto answer = call("check_update");
    ASSERT_TRUE(answer.resolved) << answer.text();
    // The running version is 0.12.0: the higher release becomes the available one, the lower one
    // the previous one.
    EXPECT_EQ(answer.value.at("available").at("version"), "0.13.0");
    EXPECT_EQ(answer.value.at("previous").at("version"), "0.11.0");
    // check_update answers the same status that get_update_info builds from the stored data, so a
    // caller needs no second request.
    EXPECT_EQ(answer.value, call("get_update_info").value);
    EXPECT_EQ(rows().back(), (Row{"info", "Nach Updates gesucht."}));
}

TEST_F(UpdateCommandsTest, ABuildWithoutAKeySaysSoAndAsksNoServer) {
    publish({offer("0.13.0")});
    struct Case {
        const char* what;
        std::string key;
        std::string text;
        std::vector<Row> rows;
        int hits;
    };
    // An empty text means that the check succeeds. Without a key the caller is told so but nothing
    // is logged, while a broken key also leaves a warning. In neither case is the manifest
    // requested.
    const std::vector<Case> cases{
        {"no key", "", std::string(app::kNoUpdateKeyText), {}, 0},
        {"a broken key",
         "not a key",
         "Ungültiger öffentlicher Schlüssel.",
         {{"warn", "Prüfung fehlgeschlagen: Ungültiger öffentlicher Schlüssel."}},
         0},
        {"the key", signer.public_key_text(), "", {{"info", "Nach Updates gesucht."}}, 1},
    };
    for (const auto& c : cases) {
        ASSERT_OK(store::clear_log_entries(db()));
        // Hits add up over the cases, so each case compares the difference to this starting value.
        int hits_before = server.hits("/manifests/stable.json");
        bodies = app::CommandBodies{};
        build.public_key = c.key;
        app::add_update_commands(bodies, build);

        auto answer = call("check_update");
        EXPECT_EQ(answer.resolved, c.text.empty()) << c.what;
        if (!c.text.empty())
            EXPECT_EQ(answer.text(), c.text) << c.what;
        EXPECT_EQ(rows(), c.rows) << c.what;
        EXPECT_EQ(server.hits("/manifests/stable.json") - hits_before, c.hits) << c.what;

        // The background check: the same log row, or none at all without a key.
        ASSERT_OK(store::clear_log_entries(db()));
        shell.windows.emitted.clear();
        app::update_check_thread(shell.handle, build);
        EXPECT_EQ(rows(), c.rows) << c.what;
        // The count covers the command and the background check together, hence twice the hits of
        // one check.
        EXPECT_EQ(server.hits("/manifests/stable.json") - hits_before, 2 * c.hits) << c.what;
        // The background check sends its event only when the check went through, so here the
        // number of events equals the hits of one check.
        EXPECT_EQ(events("update-info").size(), static_cast<std::size_t>(c.hits)) << c.what;
    }
}

TEST_F(UpdateCommandsTest, ASnoozeLastsADay) {
    publish({offer("0.13.0")});
    checked();
    EXPECT_EQ(call("get_update_info").value.at("snoozed"), false);
    auto snoozed = call("snooze_update");
    ASSERT_TRUE(snoozed.resolved) << snoozed.text();
    EXPECT_TRUE(snoozed.value.is_null());
    // The end of the snooze is stored as a local time 86400 seconds ahead. Moving the clock by
    // 86401 seconds goes just past it.
    EXPECT_EQ(setting("update.snooze"), base::format_rfc3339_local(clock.wall_now() + 86400s));
    EXPECT_EQ(call("get_update_info").value.at("snoozed"), true);
    clock.advance(86401s);
    EXPECT_EQ(call("get_update_info").value.at("snoozed"), false);
}

TEST_F(UpdateCommandsTest, TheBackgroundCheckNotifiesOnlyOfAWantedOffer) {
    const std::string kOffer =
        "notify Ein neues Update für Pelvaro ist verfügbar. | Installiert: 0.12.0, verfügbar: 0.13.0";
    struct Case {
        const char* what;
        std::vector<std::string> versions; // none: the check fails
        bool snoozed;
        bool notify_update;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"a new offer", {"0.13.0", "0.11.0"}, false, true, {kOffer}},
        {"snoozed", {"0.13.0"}, true, true, {}},
        {"nothing newer", {"0.11.0", "0.12.0"}, false, true, {}},
        {"notifications off", {"0.13.0"}, false, false, {}},
        {"the check fails", {}, false, true, {}},
    };
    for (const auto& c : cases) {
        // The cases share one database, shell and server, so whatever a case reads has to be
        // cleared or set again at its start.
        shell.log.clear();
        shell.windows.emitted.clear();
        auto settings = store::load_settings(db());
        settings.notify_update = c.notify_update;
        ASSERT_OK(store::store_settings(db(), settings));
        // Puts the end of the snooze one hour ahead, or empties the setting so that the snooze of
        // an earlier case does not carry over.
        ASSERT_OK(store::set_setting(db(), "update.snooze",
                                     c.snoozed ? base::format_rfc3339_local(clock.wall_now() + 1h) : ""));
        std::vector<update::Release> releases;
        for (const auto& version : c.versions)
            releases.push_back(offer(version));
        if (releases.empty())
            server.serve("/manifests/stable.json.sig", "", 404);
        else
            publish(releases);

        // Called directly on the test's thread, so its notification, event and log row can be
        // checked as soon as it returns.
        app::update_check_thread(shell.handle, build);

        EXPECT_EQ(notifications(), c.expected) << c.what;
        if (releases.empty()) {
            EXPECT_TRUE(events("update-info").empty()) << c.what;
            EXPECT_EQ(rows().back().level, "warn") << c.what;
        } else {
            // The event goes out even when no notification is shown, and its payload must be the
            // same status that the stored data gives.
            EXPECT_EQ(events("update-info"), (std::vector<std::string>{write_compact(update::update_info_to_json(
                                                 update::get_update_info(db(), "0.12.0", clock)))}))
                << c.what;
            EXPECT_EQ(rows().back(), (Row{"info", "Nach Updates gesucht."})) << c.what;
        }
    }
}

} // namespace
} // namespace pelvaro::test
