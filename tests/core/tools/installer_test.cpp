#include "core/tools/installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/update/file_digest.hpp"
#include "tests/core/tools/zip_fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::tools {
namespace {

namespace fs = std::filesystem;
using test::error_text;
using test::read_file;
using test::write_file;
using test::ZipEntry;

constexpr std::string_view kChanged = "Die Datei wurde nach der Prüfung verändert und wird nicht gestartet.";
constexpr std::uint32_t kValid = 0;

// A harmless program, so that the simulated shell runs it rather than handing it to an opener.
const std::string kInstaller = "#!/bin/sh\nexit 0\n# " + std::string(5000, 'i') + "\n";

std::string must_text(const Result<std::string>& r) {
    return r ? *r : error_text(r);
}

class InstallerTest : public test::SimTest {
protected:
    fs::path work = dir / "work";
    fs::path setup = work / "setup";

    // An installer file of its own, marked as a program.
    fs::path program(const std::string& name, const std::string& content = kInstaller) {
        fs::create_directories(work);
        auto path = work / name;
        write_file(path, content);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    std::size_t started() { return sim->opened().size(); }
};

TEST_F(InstallerTest, TheSignerTableOverAnArchiveWithTwoMatchingEntries) {
    struct Case {
        std::string id;
        std::string installer; // the second entry; the third matches too
        std::uint32_t status;
        std::optional<std::string> signer;
        bool hash_confirmed;
        std::string expected; // "signer" of the accepted check, "-" for none, or the error text
    };
    const std::vector<Case> cases{
        {"afterburner", "MSIAfterburnerSetup.exe", kValid, "Micro-Star International Co., Ltd.", false,
         "Micro-Star International Co., Ltd."},
        {"afterburner", "MSIAfterburnerSetup.exe", kValid, "micro-star international", false,
         "micro-star international"},
        {"afterburner", "MSIAfterburnerSetup.exe", kValid, "Fremdfirma GmbH", true,
         "Die Datei ist von „Fremdfirma GmbH“ signiert, nicht von Micro-Star International (MSI). Sie wird nicht "
         "gestartet."},
        {"afterburner", "MSIAfterburnerSetup.exe", platform::kTrustNoSignature, std::nullopt, true,
         "Die Signatur ist nicht gültig (keine Signatur). Die Datei wird nicht gestartet."},
        {"capframex", "CapFrameX_Setup.exe", kValid, "CXWorld", false, "CXWorld"},
        {"capframex", "CapFrameX_Setup.exe", platform::kTrustNoSignature, std::nullopt, true, "-"},
        {"capframex", "CapFrameX_Setup.exe", platform::kTrustBadDigest, std::nullopt, false,
         "Die Datei ist nicht gültig signiert (Datei wurde verändert) und wird nicht gestartet."},
        {"hwinfo", "HWi64_812.exe", platform::kTrustNoSignature, std::nullopt, false,
         "Die Datei ist nicht gültig signiert (keine Signatur) und wird nicht gestartet."},
        {"hwinfo", "HWi64_812.exe", kValid, "REALiX d.o.o.", false, "REALiX d.o.o."},
    };
    const std::string content = "installer from a Zstandard entry " + std::string(70000, 'z');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.expected);
        auto tool = find_tool(c.id).value();
        fs::remove_all(work);
        fs::create_directories(work);
        auto archive = work / "download.ZIP";
        test::write_zip(archive, {
                                     {.name = "docs/" + tool.installer_prefix + "_readme.txt", .content = "text"},
                                     {.name = "bin/" + c.installer, .content = content, .zstd = true},
                                     {.name = tool.installer_prefix + "_tool.exe", .content = "second match"},
                                     {.name = "Setup.exe", .content = "no prefix"},
                                 });
        sim->set_signer((setup / c.installer).string(), c.status, c.signer);
        auto checked = check_installer(c.id, archive, work, c.hash_confirmed);
        if (!checked) {
            EXPECT_EQ(error_text(checked), c.expected);
            continue;
        }
        EXPECT_EQ(checked->signer.value_or("-"), c.expected);
        EXPECT_EQ(checked->path, setup / c.installer);
        EXPECT_EQ(read_file(checked->path), content);
        EXPECT_EQ(checked->sha256, test::must(update::sha256_file(checked->path)));
        EXPECT_EQ(checked->hash_confirmed, c.hash_confirmed);
        EXPECT_FALSE(fs::exists(setup / (tool.installer_prefix + "_tool.exe")));
    }
}

TEST_F(InstallerTest, ArchivesWithoutAUsableInstaller) {
    struct Case {
        std::string what;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"not a zip", "this is no archive", "Die ZIP-Datei ist nicht lesbar ("},
        {"only a non-matching name", test::zip_bytes({{.name = "Setup.exe", .content = "x"}}),
         "In der ZIP-Datei wurde kein Installer gefunden."},
        {"stated too large", test::zip_bytes({{.name = "capframex.exe", .content = "x", .stated_size = 524'288'000}}),
         "In der ZIP-Datei wurde kein Installer gefunden."},
        {"shorter than the prefix", test::zip_bytes({{.name = "cap.exe", .content = "x"}}),
         "In der ZIP-Datei wurde kein Installer gefunden."},
        {"unsafe name", test::zip_bytes({{.name = "CapFrameX Setup.exe", .content = "x"}}), "Ungültiger Dateiname."},
    };
    fs::create_directories(work);
    for (const auto& c : cases) {
        write_file(work / "a.zip", c.bytes);
        EXPECT_TRUE(error_text(check_installer("capframex", work / "a.zip", work, true)).starts_with(c.expected))
            << c.what << ": " << error_text(check_installer("capframex", work / "a.zip", work, true));
    }
    auto missing = check_installer("capframex", work / "missing.zip", work, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::CoreErrorKind::io);
    EXPECT_EQ(error_text(check_installer("nope", work / "a.zip", work, true)), "Unbekanntes Analyseprogramm.");
}

TEST_F(InstallerTest, AnEntryLongerThanItStatesIsRefusedAndNothingOfItIsLeft) {
    fs::create_directories(work);
    for (bool zstd : {false, true}) {
        SCOPED_TRACE(zstd ? "zstd" : "stored");
        test::write_zip(
            work / "lying.zip",
            {{.name = "CapFrameX_Setup.exe", .content = std::string(300000, 'L'), .zstd = zstd, .stated_size = 1000}});
        auto checked = check_installer("capframex", work / "lying.zip", work, true);
        EXPECT_TRUE(error_text(checked).starts_with("Die ZIP-Datei ist nicht lesbar (")) << error_text(checked);
        EXPECT_FALSE(fs::exists(setup / "CapFrameX_Setup.exe"));
        EXPECT_FALSE(fs::exists(setup / "CapFrameX_Setup.exe.part"));
    }
}

TEST_F(InstallerTest, AFailedExtractionKeepsAnEarlierOneOfTheSameName) {
    fs::create_directories(work);
    test::write_zip(work / "good.zip", {{.name = "CapFrameX_Setup.exe", .content = "first"}});
    auto first = test::must(check_installer("capframex", work / "good.zip", work, true));
    test::write_zip(work / "lying.zip",
                    {{.name = "CapFrameX_Setup.exe", .content = std::string(5000, 'L'), .stated_size = 10}});
    EXPECT_FALSE(check_installer("capframex", work / "lying.zip", work, true));
    EXPECT_EQ(read_file(first.path), "first");
}

TEST_F(InstallerTest, StartsTheCheckedInstallerInItsFolder) {
    auto path = program("HWi64_812.exe");
    sim->set_signer(path.string(), kValid, "REALiX");
    auto checked = test::must(check_installer("hwinfo", path, work, false));
    EXPECT_EQ(checked.path, path);
    ASSERT_TRUE(start_checked_installer(checked).has_value());
    ASSERT_EQ(started(), 1u);
    EXPECT_EQ(sim->opened()[0].file, path.string());
    EXPECT_EQ(sim->opened()[0].arguments, "");
    EXPECT_EQ(sim->opened()[0].folder, work.string());
    EXPECT_TRUE(start_checked_installer(checked).has_value()) << "as often as the file is unchanged";
}

TEST_F(InstallerTest, AnInstallerChangedAfterItsCheckIsNotStarted) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> change;
        bool in_the_last_moment; // right before the start rather than before the call
    };
    const std::vector<Case> cases{
        {"written in place", [](const fs::path& p) { write_file(p, kInstaller + "evil"); }, false},
        {"replaced by another file",
         [](const fs::path& p) {
             write_file(p.string() + ".new", "#!/bin/sh\nexit 1\n");
             fs::rename(p.string() + ".new", p);
         },
         false},
        {"replaced after the digest was compared",
         [](const fs::path& p) {
             write_file(p.string() + ".new", "#!/bin/sh\nexit 1\n");
             fs::permissions(p.string() + ".new", fs::perms::owner_all);
             fs::rename(p.string() + ".new", p);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto path = program("CapFrameX_Setup.exe");
        auto checked = test::must(check_installer("capframex", path, work, true));
        std::function<void()> hook;
        if (c.in_the_last_moment)
            hook = [&] { c.change(path); };
        else
            c.change(path);
        EXPECT_EQ(error_text(start_checked_installer(checked, hook)), kChanged);
        EXPECT_EQ(started(), 0u);
    }
}

TEST_F(InstallerTest, DownloadsChecksAndExtractsAConfirmedArchive) {
    test::HttpsServer server;
    ToolSites sites{.certificate_text = server.ca_pem()};
    const std::string archive = test::zip_bytes({{.name = "CapFrameX_Setup.exe", .content = kInstaller, .zstd = true}});
    write_file(dir / "reference.zip", archive);
    const std::string url = server.url("/CXWorld/CapFrameX/releases/download/v1.7.2/CapFrameX_v1.7.2_installer.zip");
    server.serve("/CXWorld/CapFrameX/releases/download/v1.7.2/CapFrameX_v1.7.2_installer.zip", archive);
    auto offer = make_offer(url, "1.7.2", archive.size(), test::must(update::sha256_file(dir / "reference.zip")));

    struct Sink final : update::EventSink {
        void emit(std::string_view event, const base::json::Value& payload) override {
            events.emplace_back(std::string(event) + " " + base::json::write_compact(payload));
        }
        std::vector<std::string> events;
    } sink;
    test::FakeClock clock;
    std::atomic<bool> cancel{false};
    auto downloads = dir / "downloads";
    auto checked =
        test::must(download_tool("capframex", offer, downloads, cancel,
                                 update::new_progress_emitter(sink, "tool-progress", "capframex", clock), sites));
    EXPECT_EQ(checked.path, downloads / "capframex" / "setup" / "CapFrameX_Setup.exe");
    EXPECT_TRUE(checked.hash_confirmed);
    EXPECT_EQ(checked.signer, std::nullopt);
    EXPECT_EQ(read_file(downloads / "capframex" / "CapFrameX_v1.7.2_installer.zip"), archive);
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back(),
              fmt::format(R"(tool-progress {{"id":"capframex","done":{0},"total":{0}}})", archive.size()));
    EXPECT_EQ(base::json::write_compact(write_json(checked)), R"({"path":")" + checked.path.string() +
                                                                  R"(","sha256":")" + checked.sha256 +
                                                                  R"(","hash_confirmed":true,"signer":null})");

    // without a stated digest the same unsigned file is refused
    offer.sha256.reset();
    EXPECT_EQ(error_text(download_tool("capframex", offer, downloads, cancel,
                                       update::new_progress_emitter(sink, "tool-progress", "capframex", clock), sites)),
              "Die Datei ist nicht gültig signiert (keine Signatur) und wird nicht gestartet.");
    offer.file = "..";
    EXPECT_EQ(error_text(download_tool("capframex", offer, downloads, cancel,
                                       update::new_progress_emitter(sink, "tool-progress", "capframex", clock), sites)),
              "Ungültiger Dateiname.");
}

TEST_F(InstallerTest, FindsTheNewestBrowserDownloadOfTheLastDay) {
    auto downloads = dir / "Downloads";
    fs::create_directories(downloads);
    auto now = fs::file_time_type::clock::now();
    auto since = std::chrono::file_clock::to_sys(now) - std::chrono::hours(24);
    auto file = [&](const std::string& name, std::chrono::hours age) {
        write_file(downloads / name, "x");
        fs::last_write_time(downloads / name, now - age);
    };
    file("MSIAfterburnerSetup.zip", std::chrono::hours(25));
    EXPECT_EQ(test::must(find_browser_download("afterburner", since, downloads)), std::nullopt) << "25 hours old";
    file("MSIAfterburnerSetup466.zip", std::chrono::hours(1));
    file("MSIAfterburnerSetup465.exe", std::chrono::hours(2));
    file("MSIAfterburner.txt", std::chrono::hours(0));
    file("Afterburner.exe", std::chrono::hours(0));
    fs::create_directories(downloads / "msiafterburner.zip" / "x");
    EXPECT_EQ(test::must(find_browser_download("afterburner", since, downloads)),
              downloads / "MSIAfterburnerSetup466.zip");

    EXPECT_EQ(test::must(find_browser_download("hwinfo", since, downloads)), std::nullopt) << "not a browser download";
    EXPECT_EQ(error_text(find_browser_download("x", since, downloads)), "Unbekanntes Analyseprogramm.");
    auto missing = find_browser_download("afterburner", since, dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::CoreErrorKind::io);
}

TEST(SafeFileNameTest, AcceptsOnlyPlainShortNames) {
    struct Case {
        std::string name;
        bool ok;
    };
    const std::vector<Case> cases{
        {"CapFrameX_v1.7.2-installer.zip", true},
        {std::string(115, 'a') + ".exe", true},
        {std::string(116, 'a') + ".exe", false},
        {"a", true},
        {".hidden.exe", false},
        {"", false},
        {"Setup 1.exe", false},
        {"Setup(1).exe", false},
        {"..", false},
        {"a/b.exe", false},
        {"Müller.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(must_text(safe_file_name(c.name)), c.ok ? c.name : "Ungültiger Dateiname.") << c.name.size();
}

} // namespace
} // namespace pelvaro::tools
