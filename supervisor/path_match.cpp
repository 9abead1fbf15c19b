/*
 * Answers two questions about folders in different ways. same_folder compares Windows-style texts
 * without touching the disk, while lies_within resolves real paths first. Both compare lists of
 * whole names, never raw prefixes.
 */
#include "supervisor/path_match.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace pelvaro::supervisor {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The drive ("C:") in upper case, then "\" for a rooted path, then the names; empty parts (doubled
// and trailing separators) are dropped.
std::vector<std::string> folder_parts(std::string_view text) {
    // "c:/Apps//Pelvaro/" becomes "C:", "\", "Apps", "Pelvaro". "C:Apps" has no "\" part and so
    // differs from "C:\Apps".
    std::vector<std::string> parts;
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
        char letter = text[0] >= 'a' ? static_cast<char>(text[0] - 'a' + 'A') : text[0];
        parts.push_back(std::string{letter, ':'});
        text.remove_prefix(2);
    }
    if (!text.empty() && is_separator(text.front()))
        parts.emplace_back("\\");
    while (!text.empty()) {
        auto end = std::find_if(text.begin(), text.end(), is_separator);
        auto length = static_cast<std::size_t>(end - text.begin());
        if (length > 0)
            parts.emplace_back(text.substr(0, length));
        // Skips the name and its separator; the min keeps the last name, which has no separator
        // after it, within the text.
        text.remove_prefix(std::min(text.size(), length + 1));
    }
    return parts;
}

Result<fs::path> resolved(const fs::path& path) {
    std::error_code ec;
    auto absolute = fs::absolute(path, ec);
    if (!ec)
        absolute = fs::weakly_canonical(absolute, ec);
    if (ec)
        return base::fail(base::io_error_from(ec));
    return absolute;
}

std::vector<fs::path> names_of(const fs::path& path) {
    std::vector<fs::path> names;
    for (const auto& part : path)
        if (!part.empty() && part != ".")
            names.push_back(part);
    return names;
}

} // namespace

bool same_folder(std::string_view a, std::string_view b) {
    return folder_parts(a) == folder_parts(b);
}

Result<bool> lies_within(const fs::path& inner, const fs::path& outer) {
    auto inner_names = names_of(TRY(resolved(inner)));
    auto outer_names = names_of(TRY(resolved(outer)));
    // The size test must come first, as std::equal reads as many inner names as outer has.
    // "/opt/app-data" is not within "/opt/app", since the names differ.
    return inner_names.size() >= outer_names.size() &&
           std::equal(outer_names.begin(), outer_names.end(), inner_names.begin());
}

} // namespace pelvaro::supervisor
