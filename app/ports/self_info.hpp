#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// What the running process knows about itself.
class SelfInfo {
public:
    virtual ~SelfInfo() = default;
    // The running program file; a failure is an error of kind io.
    virtual Result<std::filesystem::path> program_path() = 0;
    // The command line, the program path first.
    virtual std::vector<std::string> arguments() = 0;
    // A variable of the process environment; a variable set to "" is there (an empty text).
    virtual std::optional<std::string> environment(std::string_view name) = 0;
    // This desktop's counterpart of the roaming application-data folder: xdg_data_home below.
    virtual std::optional<std::filesystem::path> roaming_app_data() = 0;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; none without HOME.
std::optional<std::filesystem::path> xdg_data_home(const EnvironmentLookup& environment);

} // namespace pelvaro::app
