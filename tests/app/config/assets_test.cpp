/*
 * Compares the files embedded in the program with the front-end build folder and checks that the
 * page can load from them alone. The served helper does what most tests need: it looks up a path
 * in the table and unpacks the entry. From the entry document the tests follow script and style
 * references, then the imports from script to script. The rest covers exact look-up, damaged
 * entries and content types.
 */
#include "app/config/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace pelvaro::app {
namespace {

namespace fs = std::filesystem;

// The macro has to be defined by the build. The folder is read while the tests run, so it must
// still hold the same build that was embedded.
const fs::path dist = PELVARO_FRONTEND_DIST;

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened reads as
// an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A missing entry and a damaged one both give an empty string, so callers check for empty before
// they rely on the text.
std::string served(std::string_view path) {
    auto asset = find_asset(embedded_assets(), path);
    if (!asset)
        return {};
    auto content = decompress_asset(*asset);
    return content ? *content : std::string{};
}

TEST(EmbeddedAssets, HoldEveryFileOfTheBuildFolderAsItIs) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        // Turns a file into the form the table uses: assets/a.js below the folder becomes
        // "/assets/a.js", with forward slashes on each platform.
        if (entry.is_regular_file())
            files.insert("/" + fs::relative(entry.path(), dist).generic_string());
    }
    std::set<std::string> paths;
    for (const Asset& asset : embedded_assets())
        paths.emplace(asset.path);
    // Equal sets rule out both a file that was not embedded and an entry whose file no longer
    // exists.
    EXPECT_EQ(paths, files);

    for (const Asset& asset : embedded_assets()) {
        auto content = decompress_asset(asset);
        ASSERT_TRUE(content.has_value()) << asset.path;
        // The leading slash has to go: joining a path with "/index.html" would drop the build
        // folder and point at the root of the disk.
        EXPECT_EQ(*content, read_file(dist / asset.path.substr(1))) << asset.path;
        // Stored compressed, as the table promises.
        EXPECT_LT(asset.compressed.size(), asset.size) << asset.path;
    }
    // The entry document, one style sheet, and the entry script with the pages it loads on demand.
    const auto count = [&](std::string_view extension) {
        return std::ranges::count_if(paths, [&](const std::string& p) { return p.ends_with(extension); });
    };
    EXPECT_EQ(count(".html"), 1);
    EXPECT_EQ(count(".css"), 1);
    EXPECT_GE(count(".js"), 2);
    // The three kinds add up to the whole table, so a file of another kind, such as an image,
    // fails here.
    EXPECT_EQ(count(".html") + count(".css") + count(".js"), static_cast<long>(paths.size()));
}

// The entry script imports the other pages' scripts by their path on the own origin when they are
// first shown; each of them must be in the table, and so must what they import in turn.
TEST(EmbeddedAssets, ScriptsImportOnlyEmbeddedScripts) {
    // Beside the script ("./x.js", in static and dynamic imports) or from the origin ("assets/x.js",
    // the list of what to fetch ahead).
    const std::regex named(R"re(["`](?:\./|/?assets/)([\w.-]+\.js)["`])re");
    std::set<std::string> seen;
    std::vector<std::string> pending;
    // Kept in a variable because the match below points into this text.
    const std::string html = served("/index.html");
    std::smatch entry;
    ASSERT_TRUE(std::regex_search(html, entry, std::regex(R"re(src="(/assets/[\w.-]+\.js)")re")));
    pending.push_back(entry[1]);
    while (!pending.empty()) {
        const std::string path = pending.back();
        pending.pop_back();
        // A script that was already visited is skipped; without this, two scripts importing each
        // other would keep the loop running forever.
        if (!seen.insert(path).second)
            continue;
        const std::string script = served(path);
        ASSERT_FALSE(script.empty()) << path << " is not embedded";
        // Each form leads to the same table path: "./page.js" and "assets/page.js" both become
        // "/assets/page.js".
        for (auto it = std::sregex_iterator(script.begin(), script.end(), named); it != std::sregex_iterator(); ++it)
            pending.push_back("/assets/" + (*it)[1].str());
    }
    // Every script of the table is reached from the entry: none is left over from another build.
    std::set<std::string> scripts;
    for (const Asset& asset : embedded_assets()) {
        if (asset.path.ends_with(".js"))
            scripts.emplace(asset.path);
    }
    EXPECT_EQ(seen, scripts);
}

TEST(EmbeddedAssets, EntryDocumentNamesOnlyEmbeddedFiles) {
    const std::string html = served("/index.html");
    ASSERT_FALSE(html.empty());
    const std::regex reference(R"re((?:src|href)="([^"]*)")re");
    int references = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1];
        ++references;
        EXPECT_TRUE(find_asset(embedded_assets(), target).has_value()) << target;
    }
    // Exactly two: the entry script and the style sheet. A further reference would fail here even
    // if its file were embedded.
    EXPECT_EQ(references, 2);
}

TEST(EmbeddedAssets, EntryDocumentShape) {
    const std::string html = served("/index.html");
    EXPECT_NE(html.find(R"(<html lang="de">)"), std::string::npos);
    EXPECT_NE(html.find(R"(<meta charset="UTF-8")"), std::string::npos);
    EXPECT_NE(html.find(R"(content="width=device-width, initial-scale=1")"), std::string::npos);
    EXPECT_NE(html.find("<title>Pelvaro</title>"), std::string::npos);
    EXPECT_NE(html.find(R"(<div id="root"></div>)"), std::string::npos);
    EXPECT_NE(html.find(R"(<script type="module")"), std::string::npos);
    EXPECT_NE(html.find(R"(rel="stylesheet")"), std::string::npos);
    // The policy allows no inline script: every script element loads a file.
    const std::regex script(R"(<script\b[^>]*>)");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), script); it != std::sregex_iterator(); ++it) {
        EXPECT_NE(it->str().find(" src=\"/assets/"), std::string::npos) << it->str();
        // The nine characters right after the opening tag must be the closing tag, so the element
        // has no text of its own.
        EXPECT_EQ(html.compare(it->position() + it->length(), 9, "</script>"), 0) << it->str();
    }
}

TEST(EmbeddedAssets, LookUpIsExact) {
    // Not even "/" finds the entry document, so a caller that wants it has to ask for
    // "/index.html".
    for (const char* path : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/assets", "/zzz"})
        EXPECT_FALSE(find_asset(embedded_assets(), path).has_value()) << path;
}

TEST(DecompressAsset, RefusesDamagedEntries) {
    auto asset = find_asset(embedded_assets(), "/index.html");
    ASSERT_TRUE(asset.has_value());

    Asset truncated = *asset;
    // Only the view is shortened; the embedded bytes stay as they are for the other cases.
    truncated.compressed = asset->compressed.first(asset->compressed.size() / 2);
    Asset shorter_than_recorded = *asset;
    // The size is wrong by one in each direction, so a check for too little or too much output
    // alone would not pass. All three cases give the same message with the path in it.
    shorter_than_recorded.size = asset->size + 1;
    Asset longer_than_recorded = *asset;
    longer_than_recorded.size = asset->size - 1;
    for (const Asset& damaged : {truncated, shorter_than_recorded, longer_than_recorded}) {
        auto content = decompress_asset(damaged);
        ASSERT_FALSE(content.has_value());
        EXPECT_EQ(base::format_core_error(content.error()), "Die eingebaute Datei „/index.html“ ist beschädigt.");
    }
}

TEST(MimeType, ByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-x.js", "text/javascript; charset=utf-8"},
        {"/assets/index-x.css", "text/css; charset=utf-8"},
        {"/icon.svg", "image/svg+xml"},
        {"/a.png", "image/png"},
        {"/font.woff2", "font/woff2"},
        {"/noextension", "application/octet-stream"},
    };
    // A path without an extension falls back to the general binary type. The script type matters
    // because browsers refuse module scripts that are not served as JavaScript.
    for (const auto& [path, type] : cases)
        EXPECT_EQ(mime_type_for(path), type) << path;
}

} // namespace
} // namespace pelvaro::app
