#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/store/database.hpp"

namespace pelvaro::store {

inline constexpr std::array<std::string_view, 11> kThemeColorKeys{
    "background", "sidebar", "card", "primary", "secondary", "accent", "text", "muted", "border", "button", "hover",
};

inline constexpr std::string_view kThemeFileExtension = "vokttheme";
inline constexpr std::string_view kThemeFileFilterName = "Pelvaro-Design";
inline constexpr std::size_t kThemeFileMaxBytes = 65536;

struct Theme {
    std::string id; // empty until stored, then "custom-" and a UUID
    std::string name;
    std::map<std::string, std::string> colors;

    bool operator==(const Theme&) const = default;
};

Result<void> validate_theme(const Theme& theme);
Result<Theme> store_theme(Database& db, Theme theme);
Result<void> remove_theme(Database& db, std::string_view id);
Result<std::vector<Theme>> load_themes(Database& db);

// The theme sent with a command: id optional, name and colors required.
Result<Theme> theme_from_json(const base::json::Value& value);
base::json::Value write_json(const Theme& theme);

// The text of a ".vokttheme" file; the id is never written.
Result<std::string> theme_file_text(const Theme& theme);
// Reads a theme file and stores it as a new theme, also when one of that name exists.
Result<Theme> import_theme_file(Database& db, std::string_view text);

} // namespace pelvaro::store
