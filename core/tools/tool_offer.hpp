#pragma once

// Where the current installer of an analysis program is: the code host's newest release or the
// vendor's download page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/tools/catalogue.hpp"

namespace pelvaro::tools {

struct ToolOffer {
    std::string url;
    std::string host; // shown to the user
    std::string file; // the last path segment: the local file name
    std::string version;
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256; // as the source states it
};

base::json::Value write_json(const ToolOffer& offer);

inline constexpr std::uint64_t kReleaseBodyLimit = 2'097'152; // 2 MiB
inline constexpr std::uint64_t kVendorPageLimit = 4'194'304;  // 4 MiB

// The digits of the highest-numbered link `prefix` + 1 to 7 digits + `suffix` in the text; the
// later one among equals. Leading zeros are kept.
std::optional<std::string> find_vendor_download(std::string_view text, std::string_view prefix,
                                                std::string_view suffix);

// The first object of the array whose "name" ends with the suffix; none without an array.
const base::json::Value* asset_by_suffix(const base::json::Value* assets, std::string_view suffix);

ToolOffer make_offer(std::string url, std::string version, std::optional<std::uint64_t> size,
                     std::optional<std::string> sha256);

// The offer in the code host's latest-release document (JSON text), checked against the tool's
// repository on the code host's web host.
Result<ToolOffer> read_release_offer(std::string_view body, const CodeHostRelease& source,
                                     std::string_view code_host_web);

// The offer on the vendor's page (bytes as they came).
Result<ToolOffer> read_vendor_offer(std::string_view page, const VendorPage& source);

// Asks the tool's source for its current installer.
Result<ToolOffer> find_tool_offer(std::string_view id, const ToolSites& sites = {});

} // namespace pelvaro::tools
