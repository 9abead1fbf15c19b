/*
 * Declares writing, previewing and importing of profile files, and the naming helpers that copying
 * shares with the import. A caller shows the previews, collects one Conflict per preview in the
 * same order, and passes both the file text and the choices to the import.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/profile.hpp"
#include "core/store/database.hpp"

namespace pelvaro::engine {

inline constexpr std::size_t kShareFileMaxBytes = 1048576;
// Also the value of the file's "format" field, so changing it makes existing files unreadable.
inline constexpr std::string_view kShareFileExtension = "pelvaro";
inline constexpr std::string_view kShareFileFilterName = "Pelvaro-Profil";

struct ImportPreview {
    Profile profile;
    // Id of the stored profile with the same name, ignoring case; empty if there is none.
    std::optional<std::string> existing;
    bool identical = false;
    std::vector<std::string> warnings;
};

struct ImportReview {
    std::string content;
    std::vector<ImportPreview> previews;
};

// Applies when the name is taken; skip leaves the profile out either way.
enum class Conflict { skip, replace, copy };

base::json::Value write_json(const ImportPreview& preview);
base::json::Value write_json(const ImportReview& review);
Result<void> read_json(const base::json::Value& value, Conflict& out);

Result<std::string> write_share_file(const std::vector<Profile>& profiles, bool with_look);
Result<std::vector<ImportPreview>> preview_share_file(store::Database& db, std::string_view text);
Result<std::vector<Profile>> import_share_file(store::Database& db, std::string_view text,
                                               const std::vector<Conflict>& choices);
Result<Profile> copy_profile(store::Database& db, std::string_view id);

// "{name} ({label})", then "{name} ({label} 2)" and so on, with the name cut to 45 characters.
std::string unique_profile_name(const std::vector<Profile>& stored, std::string_view name, std::string_view label);
std::string next_free_name(const std::vector<std::string>& taken_lower, std::string_view base, std::string_view label);
bool same_games(const std::vector<Game>& a, const std::vector<Game>& b);

} // namespace pelvaro::engine
