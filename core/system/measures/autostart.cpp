/*
 * Lists the programs started at logon and switches them on and off through their approval values.
 * An id is the only handle callers hold: make_entry builds it from a source and the raw name, and
 * parse_autostart_id takes it apart again for each read, check or write. A state read by
 * read_autostart_value has the forms that apply_autostart_value takes, so an earlier state can be
 * put back later. Listing tolerates sources that cannot be read, whereas writing reports its
 * failures.
 */
#include "core/system/measures/autostart.hpp"

#include "core/system/measures/registry_entry.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/system/os_errors.hpp"
#include "pelvaro/platform/hex.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

constexpr std::string_view kIdPrefix = "autostart:";
// Ends in a backslash so that approval_key can append the subkey directly, giving for example
// "...\StartupApproved\Run32".
constexpr std::string_view kApprovedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
// Counted in UTF-8 bytes, not characters: an umlaut uses up two.
constexpr std::size_t kMaxNameBytes = 250;
// Two characters stand for one byte, so this admits up to 32 bytes; the 12-byte pattern written
// for "disabled" would take 24.
constexpr std::size_t kMaxHexChars = 64;

constexpr std::string_view kInvalidEntry = "Ungültiger Autostart-Eintrag.";
constexpr std::string_view kInvalidState = "Ungültiger Autostart-Zustand.";

struct Protection {
    // Must be lower case, because autostart_protection compares it with a lower-cased name.
    std::string_view needle;
    std::string_view reason;
};

constexpr Protection kProtections[] = {
    {"securityhealth", "Windows-Sicherheit"}, {"defender", "Windows-Sicherheit"}, {"vanguard", "Anti-Cheat"},
    {"easyanticheat", "Anti-Cheat"},          {"battleye", "Anti-Cheat"},         {"faceit", "Anti-Cheat"},
};

std::string approval_key(std::string_view subkey) {
    std::string key(kApprovedKey);
    key += subkey;
    return key;
}

// An empty text passes as well: 0 is even and all_of over nothing is true.
bool is_hex_state(std::string_view text) {
    return text.size() % 2 == 0 && text.size() <= kMaxHexChars &&
           std::ranges::all_of(text, [](char c) { return platform::hex_digit_value(c) >= 0; });
}

// Length and every byte have to match. A value that starts with 03 but has other bytes set further
// on is also switched off, yet it is kept as hexadecimal text so that its exact bytes are not
// lost.
bool is_disabled_pattern(const std::vector<std::uint8_t>& bytes) {
    auto pattern = disabled_approval_bytes();
    return std::ranges::equal(bytes, pattern);
}

// Removes the ending repeatedly, so "Tool.lnk.lnk" becomes "Tool"; "Tool.LNK" stays as it is
// because the comparison is case-sensitive. For display only: the id keeps the raw name.
std::string display_name(std::string_view raw) {
    while (raw.ends_with(".lnk"))
        raw.remove_suffix(4);
    return std::string(raw);
}

// The id must carry the raw name, since the approval value is stored under exactly that name and
// would not be found under the shortened one.
AutostartEntry make_entry(const AutostartSource& source, std::string raw_name) {
    auto approved = read_startup_approved(source.hive, source.approval_subkey, raw_name);
    AutostartEntry entry;
    entry.id = fmt::format("{}{}:{}", kIdPrefix, source.id, raw_name);
    entry.name = display_name(raw_name);
    entry.source = std::string(source.label);
    // The order of the tests matters: front() on an empty vector is undefined. A first byte of 02
    // counts as on (02 & 1 is 0), 03 as off, and no value at all as on.
    entry.enabled = !approved || approved->empty() || (approved->front() & 1) == 0;
    entry.admin = source.admin;
    if (auto reason = autostart_protection(raw_name))
        entry.locked = std::string(*reason);
    return entry;
}

// Requires source.run_key to be set, as it is dereferenced unchecked; list_autostart_entries sees
// to that.
std::vector<std::string> run_key_names(const AutostartSource& source) {
    auto& registry = platform::machine().registry();
    auto key = registry.open_key(source.hive, *source.run_key, platform::KeyAccess::read);
    if (!key)
        return {};
    auto names = registry.value_names(*key);
    if (!names)
        return {};
    // A key's default value has an empty name. It is no entry here, and parse_autostart_id would
    // refuse an id made from it.
    std::erase(*names, std::string());
    return std::move(*names);
}

std::vector<std::string> startup_folder_names(const AutostartSource& source) {
    auto& environment = platform::machine().environment();
    auto base = environment.variable(source.variable);
    if (!base)
        return {};
    // Joined as a Windows path first, so the machine decides where it lies.
    std::string windows_path = *base;
    if (!windows_path.ends_with('\\') && !windows_path.ends_with('/'))
        windows_path += '\\';
    windows_path += *source.startup_folder;
    auto folder = environment.native_path(windows_path);

    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return {};
    // increment with an error code does not throw; if reading breaks off midway, the names found
    // so far are still returned.
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        auto name = base::utf8_lossy(it->path().filename().native());
        if (name != "desktop.ini")
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace

// Splits at the first colon after the prefix, so the name may contain colons itself:
// "autostart:user:a:b" gives the source "user" and the name "a:b".
Result<ParsedAutostartId> parse_autostart_id(std::string_view id) {
    auto invalid = [] { return base::fail(base::message_error(kInvalidEntry)); };
    if (!id.starts_with(kIdPrefix))
        return invalid();
    auto rest = id.substr(kIdPrefix.size());
    auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return invalid();
    auto source_id = rest.substr(0, colon);
    auto name = rest.substr(colon + 1);
    auto source = std::ranges::find(kAutostartSources, source_id, &AutostartSource::id);
    if (source == kAutostartSources.end())
        return invalid();
    if (name.empty() || name.size() > kMaxNameBytes || name.find('\\') != std::string_view::npos)
        return invalid();
    // The pointer leads into the constant source table and stays valid for the whole run; the name
    // is a copy and does not depend on the id passed in.
    return ParsedAutostartId{&*source, std::string(name)};
}

std::optional<std::vector<std::uint8_t>> read_startup_approved(platform::Hive hive, std::string_view subkey,
                                                               std::string_view name) {
    auto& registry = platform::machine().registry();
    auto key = registry.open_key(hive, approval_key(subkey), platform::KeyAccess::read);
    // Missing rights look the same as a missing key here, so make_entry then shows the entry as on
    // and read_autostart_value gives null.
    if (!key)
        return std::nullopt;
    auto value = registry.query_value(*key, name);
    if (!value)
        return std::nullopt;
    return std::move(value->data);
}

Result<MeasureValue> read_autostart_value(std::string_view id) {
    auto parsed = TRY(parse_autostart_id(id));
    auto bytes = read_startup_approved(parsed.source->hive, parsed.source->approval_subkey, parsed.name);
    if (!bytes)
        return MeasureValue(nullptr);
    // Tested before the hexadecimal form, otherwise this program's own pattern would come back as
    // "03" and 22 zeros instead of "disabled".
    if (is_disabled_pattern(*bytes))
        return MeasureValue("disabled");
    return MeasureValue(platform::encode_hex(*bytes));
}

Result<void> validate_autostart_value(std::string_view id, const MeasureValue& value) {
    auto parsed = TRY(parse_autostart_id(id));
    // Comes before the value is looked at, so a protected entry refuses every change, null
    // included.
    if (auto reason = autostart_protection(parsed.name))
        return base::fail(base::message_error(fmt::format("Dieser Eintrag ist geschützt ({}).", *reason)));
    if (value.is_null())
        return {};
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "disabled" || is_hex_state(text))
            return {};
    }
    return base::fail(base::message_error(kInvalidState));
}

Result<void> apply_autostart_value(std::string_view id, const MeasureValue& value) {
    // The rest of the function relies on this check: past the null case the value is sure to be a
    // string, either "disabled" or an even number of hexadecimal digits.
    TRY(validate_autostart_value(id, value));
    auto parsed = TRY(parse_autostart_id(id));
    auto& registry = platform::machine().registry();
    auto key_path = approval_key(parsed.source->approval_subkey);

    if (value.is_null()) {
        // A missing key holds no approval value to delete. Any other failure (no rights) is
        // reported: the entry would otherwise stay off while the caller thinks it is on again.
        auto key = TRY(key_if_present(parsed.source->hive, key_path, platform::KeyAccess::set_value));
        if (!key)
            return {};
        return ignore_not_found(registry.delete_value(*key, parsed.name));
    }

    const auto& text = value.get_ref<const std::string&>();
    std::vector<std::uint8_t> bytes;
    if (text == "disabled") {
        auto pattern = disabled_approval_bytes();
        bytes.assign(pattern.begin(), pattern.end());
    } else {
        bytes = *platform::decode_hex(text); // checked above
    }
    // Creates the approval key if needed, since it may not exist before the first entry is
    // switched off. The deletion above only opens it, so putting back null does not leave a new
    // key behind.
    auto key = registry.create_key(parsed.source->hive, key_path);
    if (!key)
        return base::fail(registry_error(key.error()));
    if (auto written = registry.set_value(*key, parsed.name, platform::reg_binary(std::move(bytes))); !written)
        return base::fail(registry_error(written.error()));
    return {};
}

bool autostart_needs_admin(std::string_view id) {
    auto parsed = parse_autostart_id(id);
    return parsed && parsed->source->admin;
}

// The same test as in make_entry, but on the text form. The lowest bit of the first byte sits in
// its second digit: "03..." gives 3 & 1 = 1 and is off, "02..." gives 0 and is on, and so does
// "30...".
bool is_autostart_disabled(const MeasureValue& value) {
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text == "disabled")
        return true;
    if (text.size() < 2)
        return false;
    int high = platform::hex_digit_value(text[0]);
    int low = platform::hex_digit_value(text[1]);
    return high >= 0 && low >= 0 && (low & 1) == 1;
}

// Searches for the needle anywhere in the name, and the first table row that fits decides.
// "MyVanguardTray.lnk" is lowered, contains "vanguard" and is reported as "Anti-Cheat".
std::optional<std::string_view> autostart_protection(std::string_view raw_name) {
    auto lower = base::to_lower(raw_name);
    for (const auto& p : kProtections)
        if (lower.find(p.needle) != std::string::npos)
            return p.reason;
    return std::nullopt;
}

std::array<std::uint8_t, 12> disabled_approval_bytes() {
    return {0x03};
}

base::json::Value write_json(const AutostartEntry& entry) {
    base::json::Value object = base::json::Value::object();
    object["id"] = entry.id;
    object["name"] = entry.name;
    object["source"] = entry.source;
    object["enabled"] = entry.enabled;
    object["admin"] = entry.admin;
    // The field is written in either case, as null when the entry is not protected, so readers
    // need not test whether it exists.
    object["locked"] = entry.locked ? base::json::Value(*entry.locked) : base::json::Value(nullptr);
    return object;
}

// Entries with the same lower-cased name keep the table order because the sort is stable: one from
// "user" stands before its twin from "machine".
std::vector<AutostartEntry> list_autostart_entries() {
    std::vector<AutostartEntry> entries;
    for (const auto& source : kAutostartSources) {
        // Each row of the source table sets either run_key or startup_folder, and both readers
        // depend on that. A new row needs exactly one of them.
        auto names = source.run_key ? run_key_names(source) : startup_folder_names(source);
        for (auto& name : names)
            entries.push_back(make_entry(source, std::move(name)));
    }

    // The lower-cased names are stored next to the entries so that each is computed once and not
    // again in every comparison.
    std::vector<std::pair<std::string, AutostartEntry>> keyed;
    keyed.reserve(entries.size());
    // std::move is only a cast here; the entry is moved inside emplace_back, after to_lower has
    // already built the key from its name.
    for (auto& e : entries)
        keyed.emplace_back(base::to_lower(e.name), std::move(e));
    // std::string compares bytes as unsigned char, the shorter first on a common prefix.
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, AutostartEntry>::first);

    entries.clear();
    for (auto& [key, entry] : keyed)
        entries.push_back(std::move(entry));
    return entries;
}

} // namespace pelvaro::system
