#pragma once

// Whether each analysis program is installed (part by part, with its version) and whether one of
// its programs runs. Worked out afresh on every call from the Uninstall keys, the Program Files
// folders and the process list.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/system/processes/process_scan.hpp"
#include "core/tools/catalogue.hpp"

namespace pelvaro::tools {

// One subkey of the Uninstall keys as read.
struct UninstallEntry {
    std::string display_name; // lower case
    std::optional<std::string> display_version;
    std::optional<std::string> install_location;
};

struct PartStatus {
    std::string name;
    bool installed = false;
    std::optional<std::string> version;
};

struct ToolStatus {
    std::string id;
    std::string name;
    std::string description;
    std::vector<std::string> features;
    std::string publisher;
    std::string page;
    std::string hint;
    bool via_browser = false;
    bool installed = false;
    bool running = false;
    std::vector<PartStatus> parts;
};

base::json::Value write_json(const PartStatus& part);
base::json::Value write_json(const ToolStatus& status);

// The entries of the 64-bit, the WOW6432Node and the user's Uninstall key, in that order; what
// cannot be read is left out.
std::vector<UninstallEntry> read_uninstall_entries();

// One status per catalogue row, in catalogue order. Never fails.
std::vector<ToolStatus> tool_statuses(const std::vector<system::ProcessEntry>& processes, const ToolSites& sites = {});

// The first of the install location (quotes around it removed) and the Program Files folders
// joined with `folders` that holds `exe` as a file; a Windows path of the machine.
std::optional<std::string> find_installed_exe(std::string_view exe, const std::vector<std::string>& folders,
                                              const std::optional<std::string>& install_location);

} // namespace pelvaro::tools
