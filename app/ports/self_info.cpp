#include "app/ports/self_info.hpp"

namespace pelvaro::app {

std::optional<std::filesystem::path> xdg_data_home(const EnvironmentLookup& environment) {
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    if (auto value = environment("XDG_DATA_HOME"); value && !value->empty()) {
        std::filesystem::path path(*value);
        if (path.is_absolute())
            return path;
    }
    if (auto home = environment("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local" / "share";
    return std::nullopt;
}

} // namespace pelvaro::app
