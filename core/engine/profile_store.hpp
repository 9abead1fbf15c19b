#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/profile.hpp"
#include "core/store/database.hpp"

namespace pelvaro::engine {

// Trims, validates, settles the consent, keeps names unique, stamps id and times, writes.
Result<Profile> store_profile(store::Database& db, Profile profile, bool consent);
Result<std::vector<Profile>> load_profiles(store::Database& db);
Result<Profile> get_profile(store::Database& db, std::string_view id);
Result<void> remove_profile(store::Database& db, std::string_view id);
Result<void> seed_default_profiles(store::Database& db);
Profile new_default_profile(std::string_view name, std::string_view description, std::string_view icon,
                            std::string_view color, std::string_view kind);

} // namespace pelvaro::engine
