/*
 * Answers questions about the running process; an unset variable gives none, one set to nothing an
 * empty string.
 */
#include "app/shell/gtk/process_self_info.hpp"

#include <cstdlib>

namespace pelvaro::app {

Result<std::filesystem::path> ProcessSelfInfo::program_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return base::fail(base::io_error_from_errno(ec.value()));
    return path;
}

std::optional<std::string> ProcessSelfInfo::environment(std::string_view name) {
    // getenv needs a terminating null, which a view does not promise, so the name is copied first.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> ProcessSelfInfo::roaming_app_data() {
    return xdg_data_home([this](std::string_view name) { return environment(name); });
}

} // namespace pelvaro::app
