/*
 * Runs the built supervisor through a change from version 1.0 to 2.0, with shell scripts as
 * installers and a fake app as the installed program. A test prepares a scene, writes the
 * installer script, takes a job from the scene and passes the job file to the supervisor. It then
 * judges the run by exit code, log, outcome file, recorded program starts and folder contents. The
 * script has to be in place before the job is taken, because the job carries its digest. Two tests
 * call the install step directly, to act between opening the installer and running it.
 */
#include "supervisor/job_run.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "core/base/text.hpp"
#include "pelvaro/sim/sim_machine.hpp"
#include "supervisor/rollback.hpp"
#include "tests/supervisor/supervisor_fixture.hpp"
#include "tests/support/planted_link.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scoped_env.hpp"

namespace pelvaro::supervisor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::tree_of;
using test::write_file;
using Lines = std::vector<std::string>;

// Has to equal the token in the scene's job, as the expected start arguments and the stale health
// mark are built from it.
constexpr const char* kToken = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Follows the failure text once the roll-back has worked; the leading blank separates the two
// sentences.
const std::string kRestored = " Version 1.0 wurde automatisch wiederhergestellt.";

// A final line feed adds no empty line: "a\nb\n" gives "a" and "b", and empty text gives no lines.
Lines lines_of(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The real vokt-supervisor on an installed 1.0 with the fake app as its program, updating to 2.0
// with a script as the installer.
class SupervisorRun : public ::testing::Test {
protected:
    void SetUp() override { use_scene(dir / "Program Files/Pelvaro", dir / "data"); }

    // Can be called again within a test to start a fresh case. The old program's tree is taken
    // here, before an installer touches it, and serves as the reference for roll-backs. The marker
    // lies beside the data folder, so cases with separate parents do not mix their starts. The
    // variables are inherited by the supervisor and the programs it starts.
    void use_scene(const fs::path& install, const fs::path& data) {
        scene.emplace(install, data, FAKE_APP_PATH);
        old_tree = tree_of(install);
        marker = data.parent_path() / "starts.txt";
        env.set("VOKT_DATA_DIR", data.string());
        env.set("FAKE_APP_MARKER", marker.string());
        env.set("VOKT_SIM_DIR", (dir / "sim").string());
    }

    fs::path job_file() const { return scene->work / update::kJobFile; }

    // Writes the job anew for each run, since a completed run removes its job file, then waits for
    // the supervisor to end.
    int run(const update::Job& job) {
        write_file(job_file(), test::must(update::job_to_text(job)));
        return run_supervisor({job_file().string()});
    }
    int run_supervisor(const std::vector<std::string>& arguments) {
        auto run = test::run_program(VOKT_SUPERVISOR_PATH, arguments);
        // The supervisor is expected to report through its log and outcome file, so any output on
        // stderr fails the test even when the exit code is right.
        if (!run.err.empty())
            ADD_FAILURE() << run.err;
        return run.exit_code;
    }

    // The messages of supervisor.log; every line must carry its time stamp.
    Lines log() const {
        // The group captures what follows the stamp and one blank, so tests compare messages
        // without depending on the clock.
        static const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d (.*)$)");
        Lines messages;
        for (const auto& line : lines_of(read_file(scene->work / update::kSupervisorLog))) {
            std::smatch match;
            if (std::regex_match(line, match, stamped))
                messages.push_back(match[1]);
            else
                messages.push_back("<no time stamp> " + line);
        }
        return messages;
    }

    update::Outcome outcome() const {
        auto parsed = update::parse_outcome(read_file(scene->work / update::kOutcomeFile));
        // An outcome that does not parse becomes a placeholder message, which then shows up in the
        // failed comparison.
        return parsed ? *parsed : update::Outcome{.message = "<no outcome>"};
    }

    // The starts of the fake app, each as its version and arguments, once `count` have come (the
    // previous version starts as the supervisor ends).
    Lines starts(std::size_t count) {
        Lines seen;
        // Waits up to about five seconds (500 times 10 ms). After that it returns what has come,
        // and the caller's comparison shows what is missing.
        for (int i = 0; i < 500; ++i) {
            seen = lines_of(read_file(marker));
            if (seen.size() >= count)
                break;
            std::this_thread::sleep_for(10ms);
        }
        start_pids.clear();
        // A marker line is process id, blank, version and arguments: "4711 2.0 --updated T" puts
        // 4711 into start_pids and leaves "2.0 --updated T". Both lists keep the same order, so
        // start_pids.at(0) belongs to the first start.
        for (auto& line : seen) {
            auto blank = line.find(' ');
            start_pids.push_back(std::stoi(line.substr(0, blank)));
            line.erase(0, blank + 1);
        }
        return seen;
    }

    // Declared first and so destroyed last, after the scene and the variables that point into it.
    test::TempDir dir;
    test::ScopedEnv env;
    std::optional<test::UpdateScene> scene;
    // Relative path to content for each file of the installed 1.0.
    std::map<std::string, std::string> old_tree;
    fs::path marker;
    std::vector<pid_t> start_pids;
};

TEST_F(SupervisorRun, InstallsWaitsForTheHealthMarkAndLeavesTheNewVersionRunning) {
    // The old Pelvaro ends a little after the supervisor started; the installer checks it is gone.
    auto old_app =
        platform::ChildProcess::start({"/bin/sh", "-c", "sleep 0.3; : > '" + (dir / "old-ended").string() + "'"});
    ASSERT_TRUE(old_app);
    // The script gives up with code 7 unless the old app has left its file, so "exit code: 0" in
    // the log proves that the supervisor waited for app_pid. It also records its arguments and
    // adds a file that 1.0 did not have.
    scene->setup_installer(fmt::format("[ -e '{}' ] || exit 7\n"
                                       "printf '%s' \"$*\" > '{}'\n"
                                       "printf 2.0 > \"$folder/version.txt\"\n"
                                       "printf neu > \"$folder/new-only.txt\"\n",
                                       (dir / "old-ended").string(), (dir / "installer-args").string()));
    auto job = scene->job();
    job.app_pid = old_app->pid();
    // The digest must match whatever the case of its hex digits.
    job.setup_sha256 = base::to_upper(job.setup_sha256);
    const std::string database = read_file(scene->database());

    EXPECT_EQ(run(job), 0);
    // Comparing the whole log fixes the order: the program folder is saved before the installer
    // runs, and success is declared after the new version has reported.
    EXPECT_EQ(log(), (Lines{"Wechsel 1.0 -> 2.0", "Programmordner gesichert", "Installer beendet: exit code: 0",
                            "Neue Version meldet sich bereit", "Version 2.0 ist installiert."}));
    auto result = outcome();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.from, "1.0");
    EXPECT_EQ(result.to, "2.0");
    EXPECT_EQ(result.message, "Version 2.0 ist installiert.");
    EXPECT_TRUE(std::regex_match(result.at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << result.at;
    // The folder's path contains a blank, yet /D= comes last and without quotes.
    EXPECT_EQ(read_file(dir / "installer-args"), "/S /UPDATE /D=" + scene->install.string());
    EXPECT_EQ(starts(1), (Lines{fmt::format("2.0 --updated {}", kToken)}));
    // Signal 0 sends nothing; a result of 0 means that the process exists.
    EXPECT_EQ(kill(start_pids.at(0), 0), 0) << "the new version is left running";
    EXPECT_FALSE(fs::exists(job_file()));
    // The saved copy of 1.0 stays after a successful change.
    EXPECT_EQ(tree_of(scene->work / update::kPreviousFolder), old_tree);
    EXPECT_EQ(read_file(scene->install / "new-only.txt"), "neu");
    EXPECT_EQ(read_file(scene->database()), database);
    (void)old_app->wait();
}

TEST_F(SupervisorRun, AFailingInstallerIsRolledBackAndThePreviousVersionStartedAgain) {
    // The same folder that VOKT_SIM_DIR names, so this test and the supervisor work on one
    // simulated registry.
    auto sim = platform::sim::SimMachine::open(dir / "sim").value();
    const std::string entry = std::string(kUninstallKey) + "\\Pelvaro";
    // The quotes and the closing slash must not keep the entry from being recognised as the one
    // for this folder.
    sim->set_registry_value(platform::Hive::current_user, entry, "InstallLocation",
                            platform::reg_text("\"" + scene->install.string() + "/\""));
    sim->set_registry_value(platform::Hive::current_user, entry, "DisplayVersion", platform::reg_text("2.0"));
    // Changes one file, removes a folder and then fails, so the roll-back has to undo both kinds
    // of damage.
    scene->setup_installer("printf 2.0 > \"$folder/version.txt\"\nrm -r \"$folder/lib\"\nexit 2\n");
    // Makes the live database differ from the backup. The equality checked below can then come
    // about just by restoring it.
    test::make_database(scene->database(), "changed meanwhile");

    EXPECT_EQ(run(scene->job()), 1);
    const std::string failure = "Der Installer ist fehlgeschlagen.";
    EXPECT_EQ(log(), (Lines{"Wechsel 1.0 -> 2.0", "Programmordner gesichert", "Installer beendet: exit code: 2",
                            "Fehlgeschlagen: " + failure + " Rolle zurück.", failure + kRestored,
                            "Starte die bisherige Version"}));
    EXPECT_FALSE(outcome().ok);
    EXPECT_EQ(outcome().message, failure + kRestored);
    EXPECT_EQ(tree_of(scene->install), old_tree);
    EXPECT_EQ(read_file(scene->database()), read_file(scene->backup()));
    // The roll-back must also reset the version shown in the uninstall entry, which was set to 2.0
    // above.
    auto shown = sim->registry_value(platform::Hive::current_user, entry, "DisplayVersion");
    EXPECT_EQ(shown ? platform::decode_utf16le(shown->data) : "", "1.0");
    EXPECT_EQ(starts(1), (Lines{"1.0"})) << "started in its folder, without arguments";
    EXPECT_FALSE(fs::exists(job_file()));
}

TEST_F(SupervisorRun, ANewVersionThatDoesNotReportInTimeIsEndedAndRolledBack) {
    struct Case {
        const char* name;
        const char* mode;
        bool stale_mark;
        const char* failure;
    };
    // The health mark must hold the token exactly, so an added line feed does not count. A mark
    // with the right token from before the start must not count either. A program that ends by
    // itself is reported with its exit code instead of as late.
    const Case cases[] = {
        {"never healthy", "never", false, "Version 2.0 ist nicht rechtzeitig gestartet."},
        {"token and a line feed", "newline", false, "Version 2.0 ist nicht rechtzeitig gestartet."},
        {"a mark left from before", "never", true, "Version 2.0 ist nicht rechtzeitig gestartet."},
        {"ends early", "exit:3", false, "Version 2.0 hat sich beim Start beendet (exit code: 3)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folders, so that logs, outcomes and starts of the previous one
        // cannot satisfy its checks.
        use_scene(dir / c.name / "Pelvaro", dir / c.name / "data");
        env.set("FAKE_APP_MODE", c.mode);
        scene->setup_installer("printf 2.0 > \"$folder/version.txt\"\n");
        if (c.stale_mark)
            write_file(scene->work / update::kHealthyFile, kToken);
        auto job = scene->job();
        // Three of the cases run into this limit, so it is kept to one second.
        job.health_timeout_s = 1;

        EXPECT_EQ(run(job), 1);
        EXPECT_EQ(outcome().message, c.failure + kRestored);
        // Index 3 follows the lines for the change, the saved folder and the finished installer,
        // which are the same in each case.
        EXPECT_EQ(log().at(3), fmt::format("Fehlgeschlagen: {} Rolle zurück.", c.failure));
        EXPECT_EQ(starts(2), (Lines{fmt::format("2.0 --updated {}", kToken), "1.0"}));
        // A result other than 0 means that the process cannot be reached any more: the new version
        // has ended, and 1.0 runs in its place.
        EXPECT_NE(kill(start_pids.at(0), 0), 0) << "the new version is gone";
        EXPECT_EQ(tree_of(scene->install), old_tree);
    }
}

TEST_F(SupervisorRun, AFailureWithoutAFullStopGetsOneBeforeTheRollBack) {
    // The installer takes the program away, so the new version cannot be started.
    scene->setup_installer("rm \"$folder/Pelvaro\"\n");
    EXPECT_EQ(run(scene->job()), 1);
    const std::string failure = "Dateifehler: Das System kann die angegebene Datei nicht finden. (os error 2)";
    // The system's text ends in a bracket, so the log puts a full stop before its next sentence.
    // The outcome below joins the same text and the restored note with just a blank.
    EXPECT_EQ(log().at(3), "Fehlgeschlagen: " + failure + ". Rolle zurück.");
    EXPECT_EQ(outcome().message, failure + kRestored);
    EXPECT_EQ(starts(1), (Lines{"1.0"}));
}

TEST_F(SupervisorRun, AnInstallerThatDoesNotMatchItsDigestChangesNothing) {
    scene->setup_installer(fmt::format(": > '{}'\n", (dir / "installer-ran").string()));
    auto job = scene->job();
    // Right in length for a SHA-256 digest but not that of the script.
    job.setup_sha256 = std::string(64, 'a');
    const std::string database = read_file(scene->database());

    EXPECT_EQ(run(job), 1);
    const std::string refused = "Der Installer wurde nach der Prüfung verändert. Es wurde nichts geändert.";
    // There is no line about a saved folder, so the digest is checked before the first step that
    // writes. The previous version is started again all the same.
    EXPECT_EQ(log(), (Lines{"Wechsel 1.0 -> 2.0", refused, "Starte die bisherige Version"}));
    EXPECT_EQ(outcome().message, refused);
    EXPECT_FALSE(fs::exists(dir / "installer-ran"));
    EXPECT_FALSE(fs::exists(scene->work / update::kPreviousFolder));
    EXPECT_EQ(tree_of(scene->install), old_tree);
    EXPECT_EQ(read_file(scene->database()), database);
    EXPECT_EQ(starts(1), (Lines{"1.0"}));
}

TEST_F(SupervisorRun, AnInstallerReplacedAfterItsCheckIsNotRun) {
    scene->setup_installer(fmt::format(": > '{}'\n", (dir / "installer-ran").string()));
    const std::string script = read_file(scene->setup());
    // Both changes write back the same content, so a digest could not reveal them. The first puts
    // a new file under the old name, the second alters the file that is being held.
    const std::pair<const char*, void (*)(const fs::path&, const std::string&)> changes[] = {
        {"another file under its name",
         [](const fs::path& setup, const std::string& content) {
             write_file(setup.string() + ".new", content);
             fs::rename(setup.string() + ".new", setup);
         }},
        {"written in place", [](const fs::path& setup, const std::string& content) { write_file(setup, content); }},
    };
    for (const auto& [name, change] : changes) {
        // Opened before the change, as it would be between the supervisor's check and the start of
        // the installer.
        auto held = platform::HeldFile::open(scene->setup());
        ASSERT_TRUE(held) << name;
        std::this_thread::sleep_for(10ms); // file times are coarser than this test
        change(scene->setup(), script);
        SupervisorLog log(scene->work / update::kSupervisorLog, base::system_clock());
        // Called in this process, because a test outside the supervisor could not reliably hit the
        // moment between check and start.
        EXPECT_EQ(test::error_text(install_and_wait_healthy(scene->job(), *held, log, Context{})),
                  "Der Installer wurde nach der Prüfung verändert. Es wurde nichts geändert.")
            << name;
        EXPECT_FALSE(fs::exists(dir / "installer-ran")) << name;
        EXPECT_EQ(tree_of(scene->install), old_tree) << name;
    }
}

TEST_F(SupervisorRun, AnInstallerThatCannotStartIsReportedWithTheReason) {
    // Without the right to execute, the file can be opened and held but not started.
    fs::permissions(scene->setup(), fs::perms::owner_read | fs::perms::owner_write);
    auto held = platform::HeldFile::open(scene->setup());
    ASSERT_TRUE(held);
    SupervisorLog log(scene->work / update::kSupervisorLog, base::system_clock());
    EXPECT_EQ(test::error_text(install_and_wait_healthy(scene->job(), *held, log, Context{})),
              "Der Installer konnte nicht gestartet werden (Dateifehler: Zugriff verweigert (os error 5)).");
}

TEST_F(SupervisorRun, TheTargetsDatabaseIsSwappedInAndTheBackupPutBackOnFailure) {
    // The installer's exit code, and whose content the live database must have at the end: the
    // target's after success, the backup's after failure.
    const std::pair<int, const char*> installers[] = {{0, "target"}, {1, "backup"}};
    for (const auto& [installer_code, expected] : installers) {
        SCOPED_TRACE(expected);
        use_scene(dir / expected / "Pelvaro", dir / expected / "data");
        auto target = scene->data / "backups/vor-1.5.db";
        test::make_database(target, "target");
        // These side files belong to the database being replaced. Left next to another one, SQLite
        // could apply the old log to it, so they have to go with it.
        write_file(scene->database().string() + "-wal", "log of the live database");
        write_file(scene->database().string() + "-shm", "index of the live database");
        scene->setup_installer(fmt::format("exit {}\n", installer_code));
        auto job = scene->job();
        job.database_for_target = target;

        EXPECT_EQ(run(job), installer_code == 0 ? 0 : 1);
        // Index 2 places the swap after the program folder is saved and before the installer runs.
        EXPECT_EQ(log().at(2), "Passende ältere Datenbank eingespielt");
        EXPECT_EQ(read_file(scene->database()), read_file(installer_code == 0 ? target : scene->backup()));
        EXPECT_FALSE(fs::exists(scene->database().string() + "-wal"));
        EXPECT_FALSE(fs::exists(scene->database().string() + "-shm"));
    }
}

TEST_F(SupervisorRun, DataInsideTheProgramFolderIsRefusedBeforeAnythingChanges) {
    // An installer that clears its folder, as installers do, and succeeds.
    const std::string wiping = fmt::format("rm -rf \"$folder\"/*\ncp '{}' \"$folder/Pelvaro\"\n"
                                           "printf 2.0 > \"$folder/version.txt\"\n: > '{}'\n",
                                           FAKE_APP_PATH, (dir / "installer-ran").string());
    // Either the whole data folder lies in the program folder, or just the database and its backup
    // do. Both must be refused, as the installer would delete them and still report success.
    const char* cases[] = {"data folder", "database"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        auto install = dir / name / "Pelvaro";
        // In the first case the start marker ends up in the program folder as well, since it is
        // placed beside the data folder.
        use_scene(install, std::string(name) == "data folder" ? install / "Daten" : dir / name / "data");
        scene->setup_installer(wiping);
        auto job = scene->job();
        if (std::string(name) == "database") {
            fs::rename(scene->database(), install / "pelvaro.db");
            fs::rename(scene->backup(), install / "vor-2.0.db");
            job.database = install / "pelvaro.db";
            job.database_backup = install / "vor-2.0.db";
            old_tree = tree_of(install);
        }
        // Read before the run through the job's own paths, which differ from the scene's in the
        // second case.
        const std::string database = read_file(job.database);
        const std::string backup = read_file(job.database_backup);

        EXPECT_EQ(run(job), 1);
        const std::string refused = "Der Datenordner liegt im Programmordner. Es wurde nichts geändert.";
        // The refusal comes before the folder is saved and before the installer runs, yet the
        // previous version is still started.
        EXPECT_EQ(log(), (Lines{"Wechsel 1.0 -> 2.0", refused, "Starte die bisherige Version"}));
        EXPECT_EQ(outcome().message, refused);
        EXPECT_FALSE(fs::exists(dir / "installer-ran"));
        EXPECT_FALSE(fs::exists(scene->work / update::kPreviousFolder));
        EXPECT_EQ(read_file(job.database), database);
        EXPECT_EQ(read_file(job.database_backup), backup);
        EXPECT_EQ(read_file(install / "version.txt"), "1.0");
        EXPECT_EQ(starts(1), (Lines{"1.0"}));
        fs::remove(marker);
    }
}

TEST_F(SupervisorRun, ASecondSupervisorIsRefusedAndLeavesTheFirstOnesJobAlone) {
    // The first supervisor's installer waits until the second one has been turned away.
    const auto started = dir / "installer-started";
    const auto go = dir / "go";
    const auto runs = dir / "installer-runs";
    // Adds one line per run, signals that it has begun and then waits for the `go` file. The wait
    // ends after about 30 seconds (3000 times 0.01 s), so a failing test does not leave it
    // hanging.
    scene->setup_installer(fmt::format("echo run >> '{}'\n: > '{}'\n"
                                       "i=0; while [ ! -e '{}' ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n",
                                       runs.string(), started.string(), go.string()));
    write_file(job_file(), test::must(update::job_to_text(scene->job())));
    const std::string job_text = read_file(job_file());
    // Started without waiting, unlike run_supervisor, so that a second one can be run while this
    // one is busy.
    auto first = platform::ChildProcess::start({VOKT_SUPERVISOR_PATH, job_file().string()});
    ASSERT_TRUE(first);
    for (int i = 0; i < 3000 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(started));

    // The refused supervisor may add its line to the shared log, but it must not touch the job,
    // write an outcome or replace the saved folder, all of which the first one still needs.
    EXPECT_EQ(run_supervisor({job_file().string()}), 1);
    EXPECT_EQ(log().back(), "Es läuft bereits ein Update.");
    EXPECT_EQ(read_file(job_file()), job_text);
    EXPECT_FALSE(fs::exists(scene->work / update::kOutcomeFile));
    EXPECT_EQ(tree_of(scene->work / update::kPreviousFolder), old_tree);
    EXPECT_FALSE(fs::exists(marker)) << "the second one starts no version";

    // Lets the first installer finish. The first supervisor must then complete as if nothing had
    // happened.
    write_file(go, "");
    auto code = first->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_TRUE(outcome().ok) << outcome().message;
    EXPECT_EQ(read_file(runs), "run\n") << "the installer ran once";
    const Lines lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Wechsel 1.0 -> 2.0"), 1);
}

TEST_F(SupervisorRun, AJobWhoseProgramIsNoFileNameIsNotCarriedOut) {
    const auto ran = dir / "evil-ran";
    // Placed where `../evil.sh` leads from the program folder, so it would run if the name were
    // simply joined to that path.
    test::write_script(scene->install.parent_path() / "evil.sh", fmt::format(": > '{}'\n", ran.string()));
    auto job = scene->job();
    job.exe = "../evil.sh";
    job.setup_sha256 = std::string(64, 'a'); // a quick failure, after which the program is started

    EXPECT_EQ(run(job), 1);
    // The job stays and neither log nor outcome appears, so it is turned down before the
    // supervisor begins any step.
    EXPECT_TRUE(fs::exists(job_file()));
    for (const auto& name : {update::kSupervisorLog, update::kOutcomeFile})
        EXPECT_FALSE(fs::exists(scene->work / name)) << name;
    EXPECT_FALSE(fs::exists(ran));
}

TEST_F(SupervisorRun, LinksPlantedInTheUpdatesFolderAreNeverWrittenThrough) {
    test::PlantedLink outcome_link(scene->work / update::kOutcomeFile, dir / "letter.txt");
    test::PlantedLink log_link(scene->work / update::kSupervisorLog, dir / "diary.txt");
    fs::create_directories(dir / "photos");
    write_file(dir / "photos/holiday.jpg", "photo");
    // Here the link is a whole folder. Clearing or filling the place for the saved copy through it
    // would delete or mix up the photos.
    fs::create_directory_symlink(dir / "photos", scene->work / update::kPreviousFolder);
    scene->setup_installer("exit 2\n");

    EXPECT_EQ(run(scene->job()), 1);
    EXPECT_TRUE(outcome_link.left_alone());
    // The outcome can be read under its own name while the link's target is unchanged, so the link
    // was replaced by a real file.
    EXPECT_EQ(outcome().message, "Der Installer ist fehlgeschlagen." + kRestored);
    EXPECT_EQ(read_file(log_link.victim), test::PlantedLink::kContent) << "log lines are left out instead";
    EXPECT_EQ(tree_of(dir / "photos"), (std::map<std::string, std::string>{{"holiday.jpg", "photo"}}));
    // The roll-back still works, so the program was saved in spite of the planted link.
    EXPECT_EQ(tree_of(scene->install), old_tree);
}

TEST_F(SupervisorRun, WithoutAJobThereIsNothingToReportOn) {
    // A missing argument gives 2, a job that is absent or unreadable gives 1.
    EXPECT_EQ(run_supervisor({}), 2);
    EXPECT_EQ(run_supervisor({(scene->work / "missing.json").string()}), 1);
    // Valid JSON, but without the fields a job needs.
    write_file(job_file(), "{}");
    EXPECT_EQ(run_supervisor({job_file().string()}), 1);
    EXPECT_TRUE(fs::exists(job_file())) << "a job that cannot be read stays";
    for (const auto& name : {update::kSupervisorLog, update::kOutcomeFile, update::kPreviousFolder})
        EXPECT_FALSE(fs::exists(scene->work / name)) << name;
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SupervisorRun, AnOutcomeThatCannotBeWrittenKeepsTheJobAndStartsNothing) {
    // A folder under the outcome's name makes writing the file fail.
    fs::create_directories(scene->work / update::kOutcomeFile);
    auto job = scene->job();
    job.setup_sha256 = std::string(64, 'a');
    EXPECT_EQ(run(job), 1);
    EXPECT_TRUE(fs::exists(job_file()));
    // The log ends with the refusal, without the line about starting the previous version, and the
    // job stays because its result could not be recorded.
    EXPECT_EQ(log().back(), "Der Installer wurde nach der Prüfung verändert. Es wurde nichts geändert.");
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
} // namespace pelvaro::supervisor
