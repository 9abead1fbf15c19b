#pragma once

// The three outside analysis programs the page offers: where their installers come from, what
// their parts are called in the Uninstall keys and which programs they run.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::tools {

using base::Result;

// The web hosts behind the catalogue's addresses. Tests point them at a local server; a host may
// carry a port ("127.0.0.1:4433").
struct ToolSites {
    std::string code_host_api = "api.github.com";
    std::string code_host_web = "github.com";
    std::string afterburner_web = "www.msi.com";
    std::string hwinfo_web = "www.hwinfo.com";
    // The root certificate for these hosts; empty: the public roots. Only tests set it.
    std::string certificate_text;
};

// The installer is an asset of the repository's newest release on the code host.
struct CodeHostRelease {
    std::string repo; // "owner/name"
    std::string asset_suffix;
};

// The installer is the highest-numbered file linked on the vendor's download page.
struct VendorPage {
    std::string page_url;
    std::string link_prefix;
    std::string link_suffix;
};

// The vendor allows downloads in a browser only; the user's download is picked up.
struct BrowserOnly {
    std::string download_word; // lower case
};

using ToolSource = std::variant<CodeHostRelease, VendorPage, BrowserOnly>;

struct ToolPart {
    std::string name;
    std::string match_text; // lower case: how the Uninstall entry's DisplayName begins
    std::string exe;
    std::vector<std::string> folders; // below the Program Files folders
};

struct Tool {
    ToolSource source;
    std::string id;
    std::string name;
    std::string description;
    std::vector<std::string> features;
    std::string publisher;
    std::string page;
    std::string hint;
    std::vector<ToolPart> parts;
    std::string installer_prefix;      // lower case
    std::optional<std::string> signer; // upper case: what the signer's name must contain
};

// The rows in the order the page shows them.
std::vector<Tool> tool_catalogue(const ToolSites& sites = {});

// The row of exactly this id, or "Unbekanntes Analyseprogramm.".
Result<Tool> find_tool(std::string_view id, const ToolSites& sites = {});

} // namespace pelvaro::tools
