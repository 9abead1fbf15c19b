#include "supervisor/installer_command.hpp"

#include "core/system/os_errors.hpp"
#include "pelvaro/platform/processes.hpp"

namespace pelvaro::supervisor {
namespace {

base::CoreError invalid_program_path() {
    return system::os_io_error(platform::OsError{platform::win32::invalid_parameter, false});
}

} // namespace

Result<std::string> installer_command_line(const std::filesystem::path& setup,
                                           const std::filesystem::path& install_dir) {
    const std::string& program = setup.native();
    if (program.find('"') != std::string::npos)
        return base::fail(invalid_program_path());
    return "\"" + program + "\" /S /UPDATE /D=" + install_dir.native();
}

Result<std::vector<std::string>> installer_arguments(const std::filesystem::path& setup,
                                                     const std::filesystem::path& install_dir) {
    auto arguments = platform::split_command_line(TRY(installer_command_line(setup, install_dir)));
    // The splitter reads a backslash before the closing quote as an escape, which Windows does not do
    // for the program; such a path would start another file than the one checked.
    if (arguments.empty() || arguments.front() != setup.native())
        return base::fail(invalid_program_path());
    return arguments;
}

} // namespace pelvaro::supervisor
