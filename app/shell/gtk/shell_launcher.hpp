#pragma once

#include <string>
#include <vector>

#include "app/ports/launcher.hpp"

namespace pelvaro::app {

// One argument text that the machine's shell splits back into exactly these arguments.
std::string windows_command_line(const std::vector<std::string>& arguments);

// Through the machine's shell, so the programs and folders are those of the machine the
// program manages.
class ShellLauncher final : public Launcher {
public:
    Result<void> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::optional<std::filesystem::path>& working_dir) override;
    Result<void> open_folder(const std::filesystem::path& folder) override;
    Result<void> open_file(const std::filesystem::path& file) override;
};

} // namespace pelvaro::app
