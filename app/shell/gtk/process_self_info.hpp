#pragma once

#include <string>
#include <vector>

#include "app/ports/self_info.hpp"

namespace pelvaro::app {

// The running process: /proc/self/exe, the command line main() got, the environment.
class ProcessSelfInfo final : public SelfInfo {
public:
    ProcessSelfInfo(int argc, char** argv) : arguments_(argv, argv + argc) {}

    Result<std::filesystem::path> program_path() override;
    std::vector<std::string> arguments() override { return arguments_; }
    std::optional<std::string> environment(std::string_view name) override;
    std::optional<std::filesystem::path> roaming_app_data() override;

private:
    std::vector<std::string> arguments_;
};

} // namespace pelvaro::app
