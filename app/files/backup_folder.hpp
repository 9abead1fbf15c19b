#pragma once

#include <filesystem>
#include <string_view>

#include "app/state/app.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kBackupsFolder = "backups";

// A checked copy of the live database in the data folder's "backups", named by the local time
// and the reason ("20260120-140305-manuell.db"). A name already taken gets "-2", "-3", ... before
// ".db", so two backups in one second both stay.
Result<std::filesystem::path> backup_to_folder(App& app, std::string_view reason);

} // namespace pelvaro::app
