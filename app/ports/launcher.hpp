#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// Starting other programs and showing folders and documents to the user; none waits for the program.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual Result<void> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       const std::optional<std::filesystem::path>& working_dir) = 0;
    virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
    // Opens a document in the program the desktop has registered for its type.
    virtual Result<void> open_file(const std::filesystem::path& file) = 0;
};

} // namespace pelvaro::app
