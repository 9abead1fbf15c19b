#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/ipc/dispatcher.hpp"
#include "core/tools/installer.hpp"

namespace pelvaro::app {

// The bodies of the commands of the analysis programs' page.
void add_tool_commands(CommandBodies& bodies);

// The user's Downloads folder: XDG_DOWNLOAD_DIR of the user-dirs file, else ~/Downloads; none
// when that is no folder.
std::optional<std::filesystem::path> user_downloads_folder();

// Keeps a successful check as the tool's installer and logs the outcome either way.
Result<tools::CheckedInstaller> remember_checked_installer(App& app, std::string_view id,
                                                           Result<tools::CheckedInstaller> result);

} // namespace pelvaro::app
