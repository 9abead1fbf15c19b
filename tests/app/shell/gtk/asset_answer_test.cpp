#include "app/shell/gtk/asset_answer.hpp"

#include <gtest/gtest.h>

#include "app/shell/gtk/app_origin.hpp"

namespace pelvaro::app {
namespace {

// Built on the first call and shared by the later ones, so the assets are generated once for the
// whole run.
const AppContext& context() {
    static const AppContext built = generate_app_context().value();
    return built;
}

// Names are compared exactly, case included. An absent header gives an empty string, which then
// fails against any non-empty expected value.
std::string header(const SchemeAnswer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers) {
        if (key == name)
            return value;
    }
    return {};
}

TEST(AssetAnswer, EveryAnswerCarriesThePolicy) {
    const std::string policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                               "connect-src ipc: http://ipc.localhost; object-src 'none'; frame-src 'none'";
    // Served files, a missing file, a foreign host and a foreign scheme: the policy has to be on
    // refusals as well as on hits.
    std::vector<std::string> uris{
        "pelvaro://localhost/index.html", "pelvaro://localhost/",           "pelvaro://localhost",
        "pelvaro://localhost/missing.js", "pelvaro://elsewhere/index.html", "https://example.com/index.html"};
    for (const Asset& asset : context().assets)
        uris.push_back("pelvaro://localhost" + std::string(asset.path));
    for (const std::string& uri : uris) {
        SchemeAnswer answer = answer_asset_request(context(), uri);
        EXPECT_EQ(header(answer, "Content-Security-Policy"), policy) << uri;
        EXPECT_EQ(header(answer, "Content-Type"), answer.content_type) << uri;
    }
}

TEST(AssetAnswer, ServesEmbeddedFilesDecompressed) {
    for (const Asset& asset : context().assets) {
        SchemeAnswer answer = answer_asset_request(context(), "pelvaro://localhost" + std::string(asset.path));
        EXPECT_EQ(answer.status, 200) << asset.path;
        EXPECT_EQ(answer.body, decompress_asset(asset).value()) << asset.path;
        EXPECT_EQ(answer.content_type, mime_type_for(asset.path)) << asset.path;
    }
}

TEST(AssetAnswer, TheOriginAndQueriesLeadToTheEntryDocument) {
    const std::string entry = decompress_asset(*find_asset(context().assets, "/index.html")).value();
    for (const char* uri : {"pelvaro://localhost/", "pelvaro://localhost", "pelvaro://localhost/index.html?x=1",
                            "pelvaro://localhost/index.html#prompt", "pelvaro://localhost/?a#overlay"}) {
        SchemeAnswer answer = answer_asset_request(context(), uri);
        EXPECT_EQ(answer.status, 200) << uri;
        EXPECT_EQ(answer.body, entry) << uri;
        EXPECT_EQ(answer.content_type, "text/html; charset=utf-8") << uri;
    }
}

TEST(AssetAnswer, UnknownPathsAndOtherOriginsAreNotFound) {
    // Paths match literally: no folder listing, no folding of "//" and no change of case. The host
    // must be exactly localhost without a port, and an empty address is answered with 404 too.
    for (const char* uri :
         {"pelvaro://localhost/missing.js", "pelvaro://localhost/assets/", "pelvaro://localhost//index.html",
          "pelvaro://localhost/INDEX.HTML", "pelvaro://localhost.evil/index.html",
          "pelvaro://localhost:1420/index.html", "pelvaro://other/index.html", "http://localhost/index.html", ""}) {
        SchemeAnswer answer = answer_asset_request(context(), uri);
        EXPECT_EQ(answer.status, 404) << uri;
        EXPECT_EQ(answer.reason, "Not Found") << uri;
        EXPECT_EQ(answer.body, "Nicht gefunden.") << uri;
    }
}

TEST(AppOrigin, OnlyTheAppsOwnOriginCounts) {
    const std::pair<const char*, bool> cases[] = {
        {"pelvaro://localhost/index.html", true},
        {"pelvaro://localhost", true},
        {"pelvaro://localhost/", true},
        {"pelvaro://localhost?x", true},
        {"pelvaro://localhost#overlay", true},
        {"pelvaro://localhost.example.com/", false},
        {"pelvaro://localhost:8080/", false},
        {"pelvaro://user@localhost/", false},
        {"pelvaro://127.0.0.1/", false},
        {"https://localhost/", false},
        {"http://ipc.localhost/", false},
        {"about:blank", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& [uri, expected] : cases)
        EXPECT_EQ(is_app_address(uri), expected) << uri;
}

TEST(AppOrigin, PagesBecomeAddressesOfTheOrigin) {
    // The leading slash is optional: "index.html" and "/index.html" both end up with one slash
    // behind the host, and a fragment is kept.
    EXPECT_EQ(app_address("index.html"), "pelvaro://localhost/index.html");
    EXPECT_EQ(app_address("index.html#prompt"), "pelvaro://localhost/index.html#prompt");
    EXPECT_EQ(app_address("/index.html#overlay"), "pelvaro://localhost/index.html#overlay");
    EXPECT_TRUE(is_app_address(app_address("index.html#prompt")));
}

} // namespace
} // namespace pelvaro::app
