#include "core/tools/tool_offer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/https_server.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::tools {
namespace {

using test::error_text;
using test::must;

constexpr std::string_view kNoDigest = "GitHub nennt keine Prüfsumme. Der Download wird deshalb nicht angeboten.";
constexpr std::string_view kNoInstaller = "In der neuesten Veröffentlichung wurde kein Installer gefunden.";
constexpr std::string_view kForeign = "Die Download-Adresse gehört nicht zum offiziellen Projekt.";
constexpr std::string_view kNoVendorLink =
    "Auf der Herstellerseite wurde kein Download gefunden. Bitte dort von Hand laden.";
const std::string kDigest(64, 'a');
const std::string kAssetUrl =
    "https://github.com/CXWorld/CapFrameX/releases/download/v1.7.2/CapFrameX_v1.7.2_installer.zip";

class ToolOfferTest : public ::testing::Test {
protected:
    ToolOfferTest() {
        sites.code_host_api = "127.0.0.1:" + std::to_string(server.port());
        sites.hwinfo_web = "127.0.0.1:" + std::to_string(server.port());
        sites.certificate_text = server.ca_pem();
    }
    std::string link(std::string_view rest) const { return server.url("/files/hwi64_") + std::string(rest); }

    test::HttpsServer server;
    ToolSites sites;
};

std::string asset(std::string_view name, std::string_view url, std::string_view digest_json,
                  std::string_view size = "4096") {
    return fmt::format(R"({{"name":"{}","browser_download_url":"{}","digest":{},"size":{}}})", name, url, digest_json,
                       size);
}

std::string release(std::string_view tag_json, std::string_view assets) {
    return fmt::format(R"({{"tag_name":{},"draft":false,"assets":{}}})", tag_json, assets);
}

TEST_F(ToolOfferTest, TheLatestReleaseOffersItsInstallerAssetWithItsDigest) {
    const std::string good = asset("CapFrameX_v1.7.2_installer.zip", kAssetUrl, "\"sha256:" + kDigest + "\"");
    struct Case {
        std::string what;
        std::string body;
        std::string expected; // the offer as JSON, or the error text
    };
    const std::string offer_json = R"({"url":")" + kAssetUrl +
                                   R"(","host":"github.com","file":"CapFrameX_v1.7.2_installer.zip","version":"1.2",)"
                                   R"("size":4096,"sha256":")" +
                                   kDigest + R"("})";
    const std::vector<Case> cases{
        {"leading v removed", release(R"("vv1.2")", "[" + good + "]"), offer_json},
        {"no tag", R"({"assets":[)" + good + "]}",
         R"({"url":")" + kAssetUrl +
             R"(","host":"github.com","file":"CapFrameX_v1.7.2_installer.zip","version":"?",)"
             R"("size":4096,"sha256":")" +
             kDigest + R"("})"},
        {"first matching asset in order",
         release(R"("v1.2")", "[1, {\"name\":7}, " + asset("CapFrameX_portable.zip", kAssetUrl, "null") + ", " + good +
                                  ", " + asset("Other_installer.zip", kAssetUrl, "null") + "]"),
         offer_json},
        {"size not a whole number",
         release(R"("1.2")",
                 "[" + asset("CapFrameX_v1.7.2_installer.zip", kAssetUrl, "\"sha256:" + kDigest + "\"", "-1") + "]"),
         R"({"url":")" + kAssetUrl +
             R"(","host":"github.com","file":"CapFrameX_v1.7.2_installer.zip","version":"1.2",)"
             R"("size":null,"sha256":")" +
             kDigest + R"("})"},
        {"digest missing",
         release(R"("1.2")", R"([{"name":"a_installer.zip","browser_download_url":")" + kAssetUrl + "\"}]"),
         std::string(kNoDigest)},
        {"digest null", release(R"("1.2")", "[" + asset("a_installer.zip", kAssetUrl, "null") + "]"),
         std::string(kNoDigest)},
        {"digest upper case",
         release(R"("1.2")", "[" + asset("a_installer.zip", kAssetUrl, "\"SHA256:" + kDigest + "\"") + "]"),
         std::string(kNoDigest)},
        {"another host",
         release(R"("1.2")", "[" +
                                 asset("a_installer.zip",
                                       "https://evil.example/CXWorld/CapFrameX/releases/download/a_installer.zip",
                                       "\"sha256:" + kDigest + "\"") +
                                 "]"),
         std::string(kForeign)},
        {"another repository",
         release(R"("1.2")",
                 "[" +
                     asset("a_installer.zip", "https://github.com/CXWorld/CapFrameXX/releases/download/a_installer.zip",
                           "\"sha256:" + kDigest + "\"") +
                     "]"),
         std::string(kForeign)},
        {"address no string",
         release(R"("1.2")", R"([{"name":"a_installer.zip","browser_download_url":5,"digest":"sha256:ab"}])"),
         std::string(kForeign)},
        {"no installer asset", release(R"("1.2")", "[" + asset("CapFrameX.zip", kAssetUrl, "null") + "]"),
         std::string(kNoInstaller)},
        {"no assets", release(R"("1.2")", "[]"), std::string(kNoInstaller)},
        {"assets no array", release(R"("1.2")", "{}"), std::string(kNoInstaller)},
    };
    for (const auto& c : cases) {
        server.serve("/repos/CXWorld/CapFrameX/releases/latest", c.body);
        auto offer = find_tool_offer("capframex", sites);
        EXPECT_EQ(offer ? base::json::write_compact(write_json(*offer)) : error_text(offer), c.expected) << c.what;
    }
}

TEST_F(ToolOfferTest, AReleaseThatIsNoJsonFailsAsAReadingError) {
    server.serve("/repos/CXWorld/CapFrameX/releases/latest", "<html>");
    auto offer = find_tool_offer("capframex", sites);
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.error().kind(), base::CoreErrorKind::json);
}

TEST_F(ToolOfferTest, TheVendorPageOffersItsHighestNumberedInstaller) {
    struct Case {
        std::string what;
        std::string page;
        std::string expected; // "file version", or the error text
    };
    const std::vector<Case> cases{
        {"highest, later among equals",
         "<a href=\"" + link("810.exe") + "\">" + link("812.exe") + " " + link("812.exe") + " " + link("99.zip"),
         "hwi64_812.exe 8.12"},
        {"eight digits do not count", link("12345678.exe") + " " + link("1004.exe"), "hwi64_1004.exe 10.04"},
        {"a missing suffix does not count", link("900") + " " + link("95.exe"), "hwi64_95.exe 95"},
        {"leading zeros kept", link("0812.exe"), "hwi64_0812.exe 08.12"},
        {"invalid UTF-8 around", "\xff\xfe" + link("812.exe") + "\xc3", "hwi64_812.exe 8.12"},
        {"nothing", "<html>no links</html>" + link(".exe"), std::string(kNoVendorLink)},
    };
    for (const auto& c : cases) {
        server.serve("/download/", c.page);
        auto offer = find_tool_offer("hwinfo", sites);
        if (!offer) {
            EXPECT_EQ(error_text(offer), c.expected) << c.what;
            continue;
        }
        EXPECT_EQ(offer->file + " " + offer->version, c.expected) << c.what;
        EXPECT_EQ(offer->url, link(offer->file.substr(6))) << c.what;
        EXPECT_EQ(offer->host, sites.hwinfo_web) << c.what;
        EXPECT_EQ(offer->size, std::nullopt);
        EXPECT_EQ(offer->sha256, std::nullopt);
    }
}

TEST_F(ToolOfferTest, OtherSourcesAndFailuresOfTheRequest) {
    EXPECT_EQ(error_text(find_tool_offer("afterburner", sites)), "Dieses Programm wird im Browser geladen.");
    EXPECT_EQ(error_text(find_tool_offer("CapFrameX", sites)), "Unbekanntes Analyseprogramm.");
    server.serve("/download/", "missing", 404);
    EXPECT_NE(error_text(find_tool_offer("hwinfo", sites)), std::string(kNoVendorLink)) << "the client's own text";
    server.serve("/repos/CXWorld/CapFrameX/releases/latest", std::string(kReleaseBodyLimit + 1, ' '));
    EXPECT_FALSE(find_tool_offer("capframex", sites).has_value()) << "a body over the limit";
}

TEST(MakeOfferTest, TakesHostAndFileFromTheAddress) {
    struct Case {
        std::string url, host, file;
    };
    const std::vector<Case> cases{
        {"https://h.example/a/b/setup.exe", "h.example", "setup.exe"},
        {"https://h.example", "h.example", "h.example"},
        {"setup.exe", "", "setup.exe"},
        {"https:/", "", ""},
    };
    for (const auto& c : cases) {
        auto offer = make_offer(c.url, "1", 5, "ab");
        EXPECT_EQ(offer.host, c.host) << c.url;
        EXPECT_EQ(offer.file, c.file) << c.url;
        EXPECT_EQ(offer.size, 5u);
    }
}

} // namespace
} // namespace pelvaro::tools
