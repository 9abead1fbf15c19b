/*
 * Reports for each catalogue tool whether it is installed, in which version, and whether it runs.
 * tool_statuses reads the Uninstall entries once and reuses them for all parts, while the running
 * state comes from the process list passed in. A part is first sought among the entries by the
 * beginning of its lowered display name, then as an exe file in the known folders. Registry keys
 * or values that cannot be read are left out, so trouble there shows up as a part not found and
 * not as an error.
 */
#include "core/tools/tool_status.hpp"

#include <filesystem>

#include "core/base/text.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::tools {
namespace {

using base::json::Value;
using platform::Hive;
using platform::RegType;

struct UninstallKey {
    Hive hive;
    std::string_view path;
};

// The order counts: entries are collected in this sequence and part_status takes the first that
// fits, so a machine-wide entry wins over one of the current user. WOW6432Node holds the entries
// of 32-bit programs on 64-bit Windows.
constexpr UninstallKey kUninstallKeys[] = {
    {Hive::local_machine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {Hive::local_machine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {Hive::current_user, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

// Text values only; a number or binary value counts as missing.
std::optional<std::string> text_value(platform::Registry& registry, const platform::RegKey& key,
                                      std::string_view name) {
    auto value = registry.query_value(key, name);
    if (!value)
        return std::nullopt;
    switch (value->type) {
    case RegType::sz:
    case RegType::expand_sz:
        return platform::decode_utf16le(value->data);
    case RegType::multi_sz: {
        // the strings end at NULs and the list at an empty one
        std::string all = platform::decode_utf16le(value->data);
        std::string joined;
        std::size_t start = 0;
        // Each NUL in the decoded text becomes one line feed, so "A", NUL, "B" gives two lines.
        // The loop also runs with start equal to the size, which takes in the piece after a final
        // NUL.
        while (start <= all.size()) {
            auto end = all.find('\0', start);
            if (end == std::string::npos)
                end = all.size();
            if (start > 0)
                joined += '\n';
            joined.append(all, start, end - start);
            start = end + 1;
        }
        return joined;
    }
    default:
        return std::nullopt;
    }
}

// An error while looking, such as a missing drive, lands in ec and counts as no file.
bool is_file(const std::string& windows_path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::machine().environment().native_path(windows_path), ec);
}

// Takes off every quote at both ends, paired or not. Text made only of quotes becomes empty, which
// find_installed_exe then ignores.
std::string strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return std::string(text);
}

// An empty folder gets no separator, so the name alone is returned. "C:\Tools" and "C:\Tools\"
// give the same path.
std::string join_windows(std::string folder, std::string_view name) {
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + std::string(name);
}

std::optional<std::string> installed_version(const std::optional<std::string>& exe) {
    if (!exe)
        return std::nullopt;
    return system::file_version(*exe);
}

// The first fitting entry decides, even if no version can be found for it; the part then counts as
// installed with an unknown version. match_text is compared as it stands, which works because the
// entries' names were lowered when read.
PartStatus part_status(const ToolPart& part, const std::vector<UninstallEntry>& entries) {
    PartStatus status{.name = part.name};
    for (const auto& entry : entries) {
        if (!entry.display_name.starts_with(part.match_text))
            continue;
        status.installed = true;
        // The entry's own version has priority. Without one the version is read from the exe,
        // looked for in the entry's install folder first.
        status.version = entry.display_version
                             ? entry.display_version
                             : installed_version(find_installed_exe(part.exe, part.folders, entry.install_location));
        return status;
    }
    // Without an entry the file itself is the evidence, which covers a copy that sits in its usual
    // folder but is not registered.
    if (auto exe = find_installed_exe(part.exe, part.folders, std::nullopt)) {
        status.installed = true;
        status.version = system::file_version(*exe);
    }
    return status;
}

// One process of any part is enough, whereas being installed takes all parts: RTSS.exe alone makes
// the Afterburner row running.
bool runs(const Tool& tool, const std::vector<system::ProcessEntry>& processes) {
    for (const auto& process : processes)
        for (const auto& part : tool.parts)
            if (base::ascii_equal_ignore_case(process.name, part.exe))
                return true;
    return false;
}

} // namespace

Value write_json(const PartStatus& part) {
    Value out = Value::object();
    out["name"] = part.name;
    out["installed"] = part.installed;
    out["version"] = part.version ? Value(*part.version) : Value(nullptr);
    return out;
}

// The key "viaBrowser" is spelled differently from its field via_browser, so a reader of the JSON
// depends on the text here and not on the field name.
Value write_json(const ToolStatus& status) {
    Value out = Value::object();
    out["id"] = status.id;
    out["name"] = status.name;
    out["description"] = status.description;
    out["features"] = status.features;
    out["publisher"] = status.publisher;
    out["page"] = status.page;
    out["hint"] = status.hint;
    out["viaBrowser"] = status.via_browser;
    out["installed"] = status.installed;
    out["running"] = status.running;
    Value parts = Value::array();
    for (const auto& part : status.parts)
        parts.push_back(write_json(part));
    out["parts"] = std::move(parts);
    return out;
}

std::vector<UninstallEntry> read_uninstall_entries() {
    auto& registry = platform::machine().registry();
    std::vector<UninstallEntry> entries;
    for (const auto& uninstall : kUninstallKeys) {
        auto key = registry.open_key(uninstall.hive, uninstall.path, platform::KeyAccess::read);
        if (!key)
            continue;
        auto names = registry.subkey_names(*key);
        if (!names)
            continue;
        // A subkey that cannot be opened or has no text "DisplayName" is skipped alone; the rest
        // of the list is still read.
        for (const auto& name : *names) {
            auto sub =
                registry.open_key(uninstall.hive, std::string(uninstall.path) + "\\" + name, platform::KeyAccess::read);
            if (!sub)
                continue;
            auto display_name = text_value(registry, *sub, "DisplayName");
            if (!display_name)
                continue;
            // Only the name is lowered, for the comparison in part_status. Version and folder keep
            // their spelling, as the version is shown and the folder is used as a path.
            entries.push_back(UninstallEntry{
                .display_name = base::to_lower(*display_name),
                .display_version = text_value(registry, *sub, "DisplayVersion"),
                .install_location = text_value(registry, *sub, "InstallLocation"),
            });
        }
    }
    return entries;
}

// The result has one row per catalogue entry in catalogue order, including tools that are not
// installed.
std::vector<ToolStatus> tool_statuses(const std::vector<system::ProcessEntry>& processes, const ToolSites& sites) {
    auto entries = read_uninstall_entries();
    std::vector<ToolStatus> statuses;
    for (const auto& tool : tool_catalogue(sites)) {
        ToolStatus status{
            .id = tool.id,
            .name = tool.name,
            .description = tool.description,
            .features = tool.features,
            .publisher = tool.publisher,
            .page = tool.page,
            .hint = tool.hint,
            .via_browser = std::holds_alternative<BrowserOnly>(tool.source),
            .installed = true,
            .running = runs(tool, processes),
        };
        // `installed` starts as true and is narrowed part by part, so one missing part makes it
        // false. With Afterburner present but RivaTuner Statistics Server absent, the tool is not
        // installed while its first part is.
        for (const auto& part : tool.parts) {
            status.parts.push_back(part_status(part, entries));
            status.installed = status.installed && status.parts.back().installed;
        }
        statuses.push_back(std::move(status));
    }
    return statuses;
}

// Candidates are tried in the order they are added and the first existing file wins: the install
// location, then each folder below ProgramFiles, then the same folders below ProgramFiles(x86).
// With "C:\Program Files", folder "HWiNFO64" and exe "HWiNFO64.EXE" the path tried is "C:\Program
// Files\HWiNFO64\HWiNFO64.EXE".
std::optional<std::string> find_installed_exe(std::string_view exe, const std::vector<std::string>& folders,
                                              const std::optional<std::string>& install_location) {
    std::vector<std::string> candidates;
    // InstallLocation is sometimes stored in quotes, which would spoil the joined path. An absent
    // or empty one adds no candidate, as an empty folder would leave a bare file name to look for.
    if (install_location && !install_location->empty())
        if (auto folder = strip_quotes(*install_location); !folder.empty())
            candidates.push_back(std::move(folder));
    auto& environment = platform::machine().environment();
    // A variable that is not set, such as the x86 one on 32-bit Windows, simply adds no
    // candidates.
    for (std::string_view variable : {"ProgramFiles", "ProgramFiles(x86)"})
        if (auto root = environment.variable(variable))
            for (const auto& folder : folders)
                candidates.push_back(join_windows(*root, folder));
    for (const auto& folder : candidates) {
        auto path = join_windows(folder, exe);
        if (is_file(path))
            return path;
    }
    return std::nullopt;
}

} // namespace pelvaro::tools
