#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::app {

// One file of the embedded frontend, stored brotli-compressed.
struct Asset {
    std::string_view path; // "/index.html"
    std::span<const unsigned char> compressed;
    std::size_t size = 0; // of the file as served
};

// Every embedded file, sorted by path; generated from the frontend's build folder.
std::span<const Asset> embedded_assets();

// Looks a path up in a table sorted by path.
std::optional<Asset> find_asset(std::span<const Asset> table, std::string_view path);

// The file as served. Fails when the stored bytes do not decode to exactly the recorded size.
base::Result<std::string> decompress_asset(const Asset& asset);

// The content type for a served path, by its extension.
std::string_view mime_type_for(std::string_view path);

} // namespace pelvaro::app
