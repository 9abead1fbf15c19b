/*
 * Reads and edits single parts of one registry text that holds several "name=value" settings
 * separated by semicolons. Writing is a read, edit and store of the whole text, so settings
 * belonging to others survive; the two text functions do the work without touching the registry.
 * Part names are compared without regard to ASCII case.
 */
#include "core/system/measures/gpu_preference.hpp"

#include <vector>

#include "core/base/text.hpp"
#include "core/system/measures/registry_entry.hpp"
#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

// "A=1;B=2;" yields "A=1", "B=2" and an empty last piece, which callers have to cope with. The
// pieces are views, so the text must outlive them.
std::vector<std::string_view> split_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (true) {
        auto semicolon = text.find(';');
        pieces.push_back(text.substr(0, semicolon));
        if (semicolon == std::string_view::npos)
            return pieces;
        text.remove_prefix(semicolon + 1);
    }
}

// The text before the first "=", or the whole piece when it has none, trimmed.
std::string_view piece_name(std::string_view piece) {
    return base::trim(piece.substr(0, piece.find('=')));
}

// A value that does not exist reads as empty text, so a first write starts from nothing.
Result<std::string> stored_text(const platform::RegKey& key) {
    auto value = TRY(value_if_present(key, kGpuPreferenceValue));
    if (!value)
        return std::string();
    return registry_text(*value);
}

} // namespace

std::optional<std::string> find_gpu_preference_part(std::string_view text, std::string_view part) {
    // The first matching piece wins; a piece without "=" has no value and is passed over.
    for (auto piece : split_pieces(text)) {
        auto equals = piece.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (base::ascii_equal_ignore_case(piece_name(piece), part))
            return std::string(base::trim(piece.substr(equals + 1)));
    }
    return std::nullopt;
}

// The new value takes the place of the first match and later duplicates are dropped:
// "A=1;b=2;B=3;" with part B and value 5 becomes "A=1;B=5;". Without a match it is appended.
std::string edit_gpu_preference_text(std::string_view text, std::string_view part,
                                     const std::optional<std::string>& value) {
    std::vector<std::string> parts;
    bool matched = false;
    for (auto piece : split_pieces(text)) {
        if (base::trim(piece).empty())
            continue;
        if (base::ascii_equal_ignore_case(piece_name(piece), part)) {
            if (!matched && value)
                parts.push_back(std::string(part) + "=" + *value);
            matched = true;
            continue;
        }
        // Kept untrimmed, so foreign parts come out exactly as they were stored.
        parts.emplace_back(piece);
    }
    if (value && !matched)
        parts.push_back(std::string(part) + "=" + *value);
    std::string out;
    for (const auto& p : parts)
        out += p + ";";
    return out;
}

Result<std::optional<std::string>> read_gpu_preference(std::string_view part) {
    auto key = TRY(key_if_present(platform::Hive::current_user, kGpuPreferenceKey, platform::KeyAccess::read));
    if (!key)
        return std::optional<std::string>();
    return find_gpu_preference_part(TRY(stored_text(*key)), part);
}

Result<void> write_gpu_preference(std::string_view part, const std::optional<std::string>& value) {
    auto& registry = platform::machine().registry();
    auto key = registry.create_key(platform::Hive::current_user, kGpuPreferenceKey);
    if (!key)
        return base::fail(registry_error(key.error()));
    auto text = edit_gpu_preference_text(TRY(stored_text(*key)), part, value);
    // With the last part gone the value itself is deleted rather than left behind as empty text.
    if (text.empty())
        return ignore_not_found(registry.delete_value(*key, kGpuPreferenceValue));
    if (auto written = registry.set_value(*key, kGpuPreferenceValue, platform::reg_text(text)); !written)
        return base::fail(registry_error(written.error()));
    return {};
}

} // namespace pelvaro::system
