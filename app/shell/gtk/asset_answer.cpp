/*
 * Turns one request address into a complete answer: app_path cuts it down to a path, the path
 * picks an embedded asset, and the asset is decompressed for this request. Failures become
 * plain-text answers with status 404 or 500, and answer_asset_request adds the headers to
 * whichever answer came out.
 */
#include "app/shell/gtk/asset_answer.hpp"

#include "app/shell/gtk/app_origin.hpp"

namespace pelvaro::app {

namespace {

SchemeAnswer text_answer(int status, std::string reason, std::string body) {
    return {.status = status,
            .reason = std::move(reason),
            .content_type = "text/plain; charset=utf-8",
            .body = std::move(body)};
}

SchemeAnswer answer_for(const AppContext& context, std::string_view uri) {
    std::string_view path = app_path(uri);
    // Empty means a foreign address, since the bare origin gives "/".
    if (path.empty())
        return text_answer(404, "Not Found", "Nicht gefunden.");
    if (path == "/")
        path = "/index.html";
    auto asset = find_asset(context.assets, path);
    if (!asset)
        return text_answer(404, "Not Found", "Nicht gefunden.");
    auto content = decompress_asset(*asset);
    if (!content)
        return text_answer(500, "Internal Server Error", base::format_core_error(content.error()));
    return {.status = 200,
            .reason = "OK",
            .content_type = std::string(mime_type_for(asset->path)),
            .body = std::move(*content)};
}

} // namespace

SchemeAnswer answer_asset_request(const AppContext& context, std::string_view uri) {
    SchemeAnswer answer = answer_for(context, uri);
    answer.headers.emplace_back("Content-Security-Policy", context.security.content_security_policy);
    // Taken from the finished answer, so an error text is announced as text/plain.
    answer.headers.emplace_back("Content-Type", answer.content_type);
    return answer;
}

} // namespace pelvaro::app
