#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// Starting other programs and showing folders to the user; neither waits for the program.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual Result<void> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const std::optional<std::filesystem::path>& working_dir) = 0;
    virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
};

} // namespace pelvaro::app
