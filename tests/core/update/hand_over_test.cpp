/*
 * Tests how an update job and its outcome are turned into JSON and back, along with the installer
 * path, the error for a missing supervisor and the update token. Most job tests start from
 * sample_job, change one thing, write it with job_to_text and hand the text to parse_job. The
 * writer makes paths absolute and refuses text that is not UTF-8, while the reader checks types,
 * ranges, missing or repeated keys and the program name. Error texts are compared in full where
 * the wording is part of the behaviour.
 */
#include "core/update/hand_over.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "tests/support/store_fixture.hpp"
#include "tests/support/update_fixtures.hpp"

namespace pelvaro::update {
namespace {

using test::error_text;
using test::must;

// A valid job that the tests copy and alter. Its paths are already absolute, so the written text
// does not depend on the current folder and can be compared literally. app_pid is the largest
// value 32 bits can hold, install_dir contains a blank, and database_for_target is empty so that
// the null form is covered.
Job sample_job() {
    return Job{
        .from = "0.12.0",
        .to = "0.13.0-beta.1",
        .token = "0f8fad5b-d9cb-469f-a165-70867728950e",
        .app_pid = 4294967295u,
        .install_dir = "/opt/Pelvaro Spiele/app",
        .exe = "Pelvaro.exe",
        .setup = "/data/updates/setups/Pelvaro_0.13.0_Setup.exe",
        .setup_sha256 = std::string(64, 'F'),
        .database = "/data/pelvaro.db",
        .database_backup = "/data/backups/20261220-140305-vor-0.13.0-beta.1.db",
        .database_for_target = std::nullopt,
        .work_dir = "/data/updates",
        .health_timeout_s = 60,
    };
}

TEST(JobTest, WritesThePrettyFormAndReadsItBack) {
    const std::string expected = R"({
  "from": "0.12.0",
  "to": "0.13.0-beta.1",
  "token": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "app_pid": 4294967295,
  "install_dir": "/opt/Pelvaro Spiele/app",
  "exe": "Pelvaro.exe",
  "setup": "/data/updates/setups/Pelvaro_0.13.0_Setup.exe",
  "setup_sha256": "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
  "database": "/data/pelvaro.db",
  "database_backup": "/data/backups/20261220-140305-vor-0.13.0-beta.1.db",
  "database_for_target": null,
  "work_dir": "/data/updates",
  "health_timeout_s": 60
})";
    // Writer and reader are each held against the same literal text. A plain round trip would also
    // pass if both shared the same mistake.
    EXPECT_EQ(must(job_to_text(sample_job())), expected);
    EXPECT_EQ(must(parse_job(expected)), sample_job());

    Job with_target = sample_job();
    with_target.database_for_target = "/data/backups/20260101-090000-vor-0.11.0.db";
    with_target.exe = "Pelvaro ü.exe";
    auto text = must(job_to_text(with_target));
    // The pattern includes the line breaks, the indentation and the comma, so it also proves that
    // the path stands on a line of its own between other keys.
    EXPECT_NE(text.find("\n  \"database_for_target\": \"/data/backups/20260101-090000-vor-0.11.0.db\",\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"exe\": \"Pelvaro ü.exe\""), std::string::npos) << "non-ASCII stays raw";
    EXPECT_EQ(must(parse_job(text)), with_target);
}

TEST(JobTest, ReaderTakesAnyOrderAndAnAbsentTarget) {
    auto value = base::json::parse(must(job_to_text(sample_job()))).value();
    // The sample has no target, so a missing key must give the same job as the null that the
    // writer puts there.
    value.erase("database_for_target");
    value["unknown"] = base::json::Value::array();
    base::json::Value reversed = base::json::Value::object();
    // Walking from the back inserts the keys in the opposite order, which shows that the reader
    // finds them by name and not by position.
    for (auto it = value.rbegin(); it != value.rend(); ++it)
        reversed[it.key()] = it.value();
    EXPECT_EQ(must(parse_job(base::json::write_compact(reversed))), sample_job());
}

TEST(JobTest, ReaderRefusesWhatIsNoJob) {
    const std::string text = must(job_to_text(sample_job()));
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string changed = text;
        // Changes the first match. If the pattern is no longer in the text, find returns npos and
        // replace throws std::out_of_range, so a case cannot pass by accident on an unchanged job.
        changed.replace(changed.find(from), from.size(), to);
        return error_text(parse_job(changed));
    };
    // One more than the sample's app_pid, which is the first value that no longer fits into 32
    // bits.
    EXPECT_EQ(replaced("\"app_pid\": 4294967295", "\"app_pid\": 4294967296"),
              "Daten sind nicht lesbar: app_pid: invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(replaced("\"health_timeout_s\": 60", "\"health_timeout_s\": -60"),
              "Daten sind nicht lesbar: health_timeout_s: invalid value: integer `-60`, expected u64");
    EXPECT_EQ(replaced("\"health_timeout_s\": 60", "\"health_timeout_s\": 60.0"),
              "Daten sind nicht lesbar: health_timeout_s: invalid type: floating point `60.0`, expected u64");
    EXPECT_EQ(replaced("\"exe\": \"Pelvaro.exe\",", "\"exe\": \"Pelvaro.exe\", \"exe\": \"other.exe\","),
              "Daten sind nicht lesbar: duplicate field `exe`");
    // Renaming the key leaves setup_sha256 absent. The new name is not complained about, because
    // unknown keys are skipped.
    EXPECT_EQ(replaced("  \"setup_sha256\"", "  \"sha\""), "Daten sind nicht lesbar: missing field `setup_sha256`");
    EXPECT_EQ(replaced("\"database\": \"/data/pelvaro.db\"", "\"database\": null"),
              "Daten sind nicht lesbar: database: invalid type: null, expected a string");
    // rfind with position 0 can match at the start alone, so this compares the prefix and leaves
    // the parser's own detail open.
    EXPECT_EQ(error_text(parse_job(text + "{}")).rfind("Daten sind nicht lesbar: ", 0), 0u) << "trailing text";
    EXPECT_EQ(error_text(parse_job("[]")), "Daten sind nicht lesbar: invalid type: sequence, expected struct Job");
}

TEST(JobTest, TheProgramIsAFileNameAlone) {
    const char* refused[] = {"../evil.sh", "..", ".", "", "bin/Pelvaro", "C:\\evil.exe", "/usr/bin/sh"};
    for (const char* exe : refused) {
        Job job = sample_job();
        job.exe = exe;
        // The writer lets the bad name through, as must shows; the refusal comes from parse_job.
        // The message quotes the name as a JSON string, so a backslash appears doubled in it.
        EXPECT_EQ(error_text(parse_job(must(job_to_text(job)))),
                  fmt::format("Daten sind nicht lesbar: exe: invalid value: string {}, expected a file name",
                              base::json::write_compact(base::json::Value(exe))))
            << exe;
    }
    auto with_nul = base::json::parse(must(job_to_text(sample_job()))).value();
    // The length is given because the constructor would otherwise stop at the zero byte and yield
    // the valid name \"Pelvaro\": 7 letters, the zero byte and 3 more characters make 11.
    with_nul["exe"] = std::string("Pelvaro\0.sh", 11);
    EXPECT_FALSE(parse_job(base::json::write_compact(with_nul)));
    // Two leading dots are fine as long as they are part of a longer name.
    for (const char* exe : {"Pelvaro", "..Pelvaro.exe", "Pelvaro ü.exe"}) {
        Job job = sample_job();
        job.exe = exe;
        EXPECT_EQ(must(parse_job(must(job_to_text(job)))).exe, exe);
    }
}

TEST(JobTest, WritesEveryPathAbsolute) {
    // A relative data folder (an empty VOKT_DATA_DIR) must not reach the supervisor, which runs
    // in the updates folder.
    Job job = sample_job();
    job.install_dir = "app";
    job.setup = "data/updates/setups/a.exe";
    job.database = "data/pelvaro.db";
    job.database_backup = "./data/backups/b.db";
    job.database_for_target = "data/backups/old.db";
    job.work_dir = "data/updates";
    Job read = must(parse_job(must(job_to_text(job))));

    auto cwd = std::filesystem::current_path();
    EXPECT_EQ(read.install_dir, cwd / "app");
    EXPECT_EQ(read.setup, cwd / "data/updates/setups/a.exe");
    EXPECT_EQ(read.database, cwd / "data/pelvaro.db");
    // The \"./\" survives: the path is put behind the current folder but not normalised. Paths
    // compare element by element, so dropping the dot would make this check fail.
    EXPECT_EQ(read.database_backup, cwd / "./data/backups/b.db");
    EXPECT_EQ(read.database_for_target, cwd / "data/backups/old.db");
    EXPECT_EQ(read.work_dir, cwd / "data/updates");
    EXPECT_EQ(read.exe, "Pelvaro.exe") << "the program's name stays a bare file name";
}

TEST(JobTest, APathThatIsNoUnicodeCannotBeWritten) {
    Job job = sample_job();
    // \"/data/backups/\" fills the indexes 0 to 13, which puts the bad byte at index 14, the
    // position named in the message.
    job.database_backup = "/data/backups/\xff.db";
    EXPECT_EQ(error_text(job_to_text(job)), "Daten sind nicht lesbar: invalid UTF-8 byte at index 14: 0xFF");
}

TEST(OutcomeTest, WritesAndReadsTheFiveKeys) {
    Outcome outcome{.ok = false,
                    .from = "0.12.0",
                    .to = "0.13.0",
                    .at = "2026-12-20T14:03:05+01:00",
                    .message = "Der Installer ist fehlgeschlagen. Version 0.12.0 wurde automatisch wiederhergestellt."};
    const std::string text = must(outcome_to_text(outcome));
    EXPECT_EQ(text, R"({
  "ok": false,
  "from": "0.12.0",
  "to": "0.13.0",
  "at": "2026-12-20T14:03:05+01:00",
  "message": "Der Installer ist fehlgeschlagen. Version 0.12.0 wurde automatisch wiederhergestellt."
})");
    EXPECT_EQ(must(parse_outcome(text)), outcome);
    // Compares the compact forms, so the JSON value and the pretty text must agree on their
    // content.
    EXPECT_EQ(base::json::write_compact(outcome_to_json(outcome)),
              base::json::write_compact(must(base::json::parse(text))));

    EXPECT_EQ(error_text(parse_outcome(R"({"ok":"true","from":"a","to":"b","at":"c","message":"d"})")),
              "Daten sind nicht lesbar: ok: invalid type: string \"true\", expected a boolean");
    EXPECT_EQ(error_text(parse_outcome(R"({"ok":true,"ok":true,"from":"a","to":"b","at":"c","message":"d"})")),
              "Daten sind nicht lesbar: duplicate field `ok`");
}

TEST(InstallerPathTest, KeepsTheServersFileName) {
    Release release = test::valid_release("1.4.0");
    // The folders of the release path are dropped and the last part alone is placed under setups.
    release.file = "releases/1.4.0/Setup_1.4.0.exe";
    EXPECT_EQ(installer_path("/data/updates", release), std::filesystem::path("/data/updates/setups/Setup_1.4.0.exe"));
    release.file = "Setup.exe";
    EXPECT_EQ(installer_path("/data/updates", release), std::filesystem::path("/data/updates/setups/Setup.exe"));
}

TEST(SupervisorCopyTest, AnyFailureBecomesTheOneMessage) {
    // An empty initialiser is a success, and success has to pass through unchanged. The failure
    // below loses its cause and gets the fixed sentence.
    EXPECT_TRUE(supervisor_missing_error({}).has_value());
    EXPECT_EQ(error_text(supervisor_missing_error(base::fail(base::io_error_from_errno(ENOENT)))),
              "Der Update-Begleiter fehlt. Bitte Pelvaro neu installieren.");
}

TEST(UpdateTokenTest, IsAVersion4Uuid) {
    std::string token = new_update_token();
    ASSERT_EQ(token.size(), 36u);
    // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group (8 + 1 + 4 + 1),
    // where a UUID carries its version.
    EXPECT_EQ(token[14], '4');
    EXPECT_NE(token, new_update_token());
}

} // namespace
} // namespace pelvaro::update
