/*
 * Serves the embedded frontend from memory: a path leads through find_asset to a table entry,
 * decompress_asset turns that entry into the file's bytes, and mime_type_for names the content
 * type from the path alone. Nothing is cached, so each call decodes again into a new string.
 */
#include "app/config/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>
#include <fmt/core.h>

namespace pelvaro::app {

std::optional<Asset> find_asset(std::span<const Asset> table, std::string_view path) {
    // A binary search, so an unsorted table would miss files. It stops at the first path not less
    // than the wanted one, which may be another file; hence the comparison below.
    auto it = std::ranges::lower_bound(table, path, {}, &Asset::path);
    if (it == table.end() || it->path != path)
        return std::nullopt;
    return *it;
}

base::Result<std::string> decompress_asset(const Asset& asset) {
    std::string out(asset.size, '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t decoded = out.size();
    // A stream longer than recorded fails to fit; a shorter one leaves the size unmatched.
    auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return base::fail(base::message_error(fmt::format("Die eingebaute Datei „{}“ ist beschädigt.", asset.path)));
    return out;
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> types{{
        {".css", "text/css; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".ico", "image/x-icon"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
    }};
    // The order does not matter, as "a.woff2" does not end with ".woff". Case does: "A.PNG" gets
    // the fallback type.
    for (const auto& [extension, type] : types) {
        if (path.ends_with(extension))
            return type;
    }
    return "application/octet-stream";
}

} // namespace pelvaro::app
