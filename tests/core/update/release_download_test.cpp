/*
 * Runs download_release against a local HTTPS server and checks the file left in setups, the
 * progress events and the German error texts. The fixture writes a reference installer, takes the
 * release's size and digest from it and serves the same bytes, so release and server agree at the
 * start. Tests then change the release, the config, the served body or the file on disk before
 * they call download().
 */
#include "core/update/release_download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/update_fixtures.hpp"

namespace pelvaro::update {
namespace {

namespace fs = std::filesystem;
using test::error_text;
using test::must;
using test::read_file;
using test::write_file;

// Copies the event name into a std::string, because a string_view need not stay valid once emit
// returns.
class RecordingSink final : public EventSink {
public:
    void emit(std::string_view event, const base::json::Value& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, base::json::Value>> events;
};

class ReleaseDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "reference.exe", installer);
        release.file = "releases/1.4.0/Setup_1.4.0.exe";
        release.size = installer.size();
        // sha256_file needs a file on disk. The reference lies beside updates, not in it, because
        // one test expects that updates was never created.
        release.sha256 = must(sha256_file(dir / "reference.exe"));
        server.serve("/releases/1.4.0/Setup_1.4.0.exe", installer);
    }
    Result<fs::path> download() {
        return download_release(config, release, updates, cancel,
                                new_progress_emitter(sink, "update-progress", release.version, clock));
    }
    int hits() const { return server.hits("/releases/1.4.0/Setup_1.4.0.exe"); }
    fs::path target() const { return updates / "setups" / "Setup_1.4.0.exe"; }
    // The supervisor starts the installer as a program.
    bool runnable() const { return (fs::status(target()).permissions() & fs::perms::owner_exec) != fs::perms::none; }

    // Members are initialised in this order: updates is built from dir, and config asks the server
    // for its URL and certificate.
    test::TempDir dir;
    fs::path updates = dir / "updates";
    test::HttpsServer server;
    test::FakeClock clock;
    RecordingSink sink;
    std::atomic<bool> cancel{false};
    // 300000 + 6 = 300006 bytes, the number expected as done and total in the last progress event.
    std::string installer = std::string(300000, 'x') + "MZ-end";
    Release release = test::valid_release("1.4.0");
    UpdateConfig config{.base_url = server.url("/"), .certificate_text = server.ca_pem(), .public_key = ""};
};

TEST_F(ReleaseDownloadTest, PutsTheVerifiedInstallerIntoSetups) {
    EXPECT_EQ(must(download()), target());
    EXPECT_EQ(read_file(target()), installer);
    EXPECT_FALSE(fs::exists(updates / "setups" / "Setup_1.4.0.part"));
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back().first, "update-progress");
    EXPECT_EQ(base::json::write_compact(sink.events.back().second), R"({"id":"1.4.0","done":300006,"total":300006})");
    EXPECT_TRUE(runnable());
}

TEST_F(ReleaseDownloadTest, ReusesAMatchingInstallerWithoutTheNetwork) {
    fs::create_directories(updates / "setups");
    write_file(target(), installer);
    // Whatever letter case sha256_file uses, a digest in upper case has to match the file.
    release.sha256 = base::to_upper(release.sha256);
    config.base_url = "";
    EXPECT_EQ(must(download()), target());
    EXPECT_EQ(hits(), 0);
    EXPECT_TRUE(sink.events.empty()) << "no progress for a file already there";
    EXPECT_TRUE(runnable()) << "a copy left by an older build without the execute bit";
}

TEST_F(ReleaseDownloadTest, ReplacesAnInstallerWithAnotherDigest) {
    fs::create_directories(updates / "setups");
    write_file(target(), "an older build");
    EXPECT_EQ(must(download()), target());
    EXPECT_EQ(hits(), 1);
    EXPECT_EQ(read_file(target()), installer);
}

TEST_F(ReleaseDownloadTest, AFailedDownloadLeavesTheOldFileAlone) {
    fs::create_directories(updates / "setups");
    write_file(target(), "an older build");
    // The wrong body has the announced length, so a size check lets it pass and only the digest
    // can reject it.
    server.serve("/releases/1.4.0/Setup_1.4.0.exe", std::string(installer.size(), 'y'));
    EXPECT_EQ(error_text(download()), "Die Prüfsumme stimmt nicht. Die Datei wurde verworfen.");
    EXPECT_EQ(read_file(target()), "an older build");
    EXPECT_EQ(fs::directory_iterator(updates / "setups")->path(), target()) << "and no part file";

    // The flag is set before the call while the server still holds the wrong bytes. The error text
    // shows that the cancel ended the download, not the digest.
    cancel = true;
    EXPECT_EQ(error_text(download()), "Der Download wurde abgebrochen.");
    EXPECT_EQ(read_file(target()), "an older build");
}

TEST_F(ReleaseDownloadTest, RefusesAReleaseThatBreaksTheRulesBeforeAnyRequest) {
    // Only the case of the extension differs from the valid path, so the path rule is
    // case-sensitive.
    release.file = "releases/1.4.0/Setup_1.4.0.EXE";
    EXPECT_EQ(error_text(download()), "Das Manifest enthält einen ungültigen Dateipfad.");
    // The valid path is restored so that the size is the only broken rule left.
    release.file = "releases/1.4.0/Setup_1.4.0.exe";
    release.size = 0;
    EXPECT_EQ(error_text(download()), "Das Manifest enthält ungültige Dateiangaben.");
    EXPECT_EQ(hits(), 0);
    // The release is checked before the folder is created, so a refusal leaves no trace on disk.
    EXPECT_FALSE(fs::exists(updates));
}

TEST_F(ReleaseDownloadTest, WithoutAServerThereIsNothingToDownload) {
    config.base_url = " ";
    EXPECT_EQ(error_text(download()), "Es ist noch kein Update-Server eingerichtet.");
    EXPECT_FALSE(fs::exists(target()));
}

} // namespace
} // namespace pelvaro::update
