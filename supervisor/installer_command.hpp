#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::supervisor {

using base::Result;

// The installer's command line as Windows gets it: the program path in double quotes, then the one
// argument "/S /UPDATE /D={install_dir}" as it stands, unquoted even with blanks in the folder
// (the installer reads everything after "/D=" as the folder). A program path with a double quote in
// it cannot be written so and fails.
Result<std::string> installer_command_line(const std::filesystem::path& setup,
                                           const std::filesystem::path& install_dir);

// That command line split into the argument vector the installer is started with, the way Windows
// splits it for the program. Its first entry is the setup path; anything else fails.
Result<std::vector<std::string>> installer_arguments(const std::filesystem::path& setup,
                                                     const std::filesystem::path& install_dir);

} // namespace pelvaro::supervisor
