#pragma once

// Programs Windows starts at logon. An entry itself (a Run value or a Startup-folder file) is never
// touched; switching it writes only its approval value under Explorer's "StartupApproved" key.
// Ids have the form "autostart:{source}:{name}" and states are MeasureValues, so entries go through
// the same measure operations as catalogue measures.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/system/measures/measure_value.hpp"
#include "pelvaro/platform/registry.hpp"

namespace pelvaro::system {

// One place Windows keeps autostart entries: a Run key (its value names are the entries) or a
// Startup folder below an environment variable (its file names are the entries).
struct AutostartSource {
    std::string_view id;
    platform::Hive hive = platform::Hive::current_user;
    std::optional<std::string_view> run_key;
    std::optional<std::string_view> startup_folder; // relative to `variable`, Windows form
    std::string_view variable;                      // empty for Run-key sources
    std::string_view approval_subkey;               // below the StartupApproved key
    bool admin = false;                             // the source lies in HKEY_LOCAL_MACHINE
    std::string_view label;                         // German, as the list shows it
};

inline constexpr std::string_view kStartupFolder = "Microsoft\\Windows\\Start Menu\\Programs\\Startup";

// In listing order.
inline constexpr std::array<AutostartSource, 5> kAutostartSources{{
    {"user", platform::Hive::current_user, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", std::nullopt, "", "Run",
     false, "Benutzer"},
    {"machine", platform::Hive::local_machine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", std::nullopt, "",
     "Run", true, "Alle Benutzer"},
    {"machine32", platform::Hive::local_machine, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
     std::nullopt, "", "Run32", true, "Alle Benutzer"},
    {"folder", platform::Hive::current_user, std::nullopt, kStartupFolder, "APPDATA", "StartupFolder", false,
     "Autostart-Ordner"},
    {"folderall", platform::Hive::local_machine, std::nullopt, kStartupFolder, "ProgramData", "StartupFolder", true,
     "Autostart-Ordner (alle Benutzer)"},
}};

struct ParsedAutostartId {
    const AutostartSource* source = nullptr; // into kAutostartSources
    std::string name;                        // the raw name: value name, or file name with extension
};

// "Ungültiger Autostart-Eintrag." unless the id is "autostart:", a known source id (exact case), ":"
// and a name of 1 to 250 bytes without "\".
Result<ParsedAutostartId> parse_autostart_id(std::string_view id);

// The raw bytes of the entry's approval value, whatever its type; none when the key or the value
// cannot be read.
std::optional<std::vector<std::uint8_t>> read_startup_approved(platform::Hive hive, std::string_view subkey,
                                                               std::string_view name);

// null (no approval value), "disabled" (exactly the pattern this program writes), or the stored
// bytes as lower-case hexadecimal text. Fails only when the id does not parse.
Result<MeasureValue> read_autostart_value(std::string_view id);
Result<void> validate_autostart_value(std::string_view id, const MeasureValue& value);
// null deletes the approval value; any other form is written as REG_BINARY.
Result<void> apply_autostart_value(std::string_view id, const MeasureValue& value);

// False for an id that does not parse.
bool autostart_needs_admin(std::string_view id);
// Windows treats an entry as switched off when the first approval byte is odd.
bool is_autostart_disabled(const MeasureValue& value);
// Why an entry must never be switched off ("Windows-Sicherheit", "Anti-Cheat"), or none.
std::optional<std::string_view> autostart_protection(std::string_view raw_name);
// 03 followed by eleven 00.
std::array<std::uint8_t, 12> disabled_approval_bytes();

// One listed entry.
struct AutostartEntry {
    std::string id;
    std::string name; // without trailing ".lnk"
    std::string source;
    bool enabled = true;
    bool admin = false;
    std::optional<std::string> locked;
};

base::json::Value write_json(const AutostartEntry& entry);

// Every source in table order, sorted by lower-cased display name (stable); a source that cannot be
// read is left out.
std::vector<AutostartEntry> list_autostart_entries();

} // namespace pelvaro::system
