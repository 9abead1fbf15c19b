#include "app/shell/gtk/shell_launcher.hpp"

#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::app {

std::string windows_command_line(const std::vector<std::string>& arguments) {
    std::string out;
    for (const std::string& argument : arguments) {
        if (!out.empty())
            out += ' ';
        if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
            out += argument;
            continue;
        }
        // Backslashes count only before a quote: double those, and the run at the very end,
        // which stands before the closing quote.
        out += '"';
        std::size_t backslashes = 0;
        for (char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            out += c;
        }
        out.append(backslashes * 2, '\\');
        out += '"';
    }
    return out;
}

Result<void> ShellLauncher::start_program(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          const std::optional<std::filesystem::path>& working_dir) {
    std::optional<std::string> folder;
    if (working_dir)
        folder = working_dir->string();
    if (auto opened = platform::machine().shell().open(program.string(), windows_command_line(arguments), folder);
        !opened)
        return base::fail(system::os_io_error(opened.error()));
    return {};
}

Result<void> ShellLauncher::open_folder(const std::filesystem::path& folder) {
    if (auto opened = platform::machine().shell().open(folder.string(), "", std::nullopt); !opened)
        return base::fail(system::os_io_error(opened.error()));
    return {};
}

// The machine's "open" of a document that is no program goes to the desktop's opener (xdg-open,
// started with an argument vector).
Result<void> ShellLauncher::open_file(const std::filesystem::path& file) {
    if (auto opened = platform::machine().shell().open(file.string(), "", std::nullopt); !opened)
        return base::fail(system::os_io_error(opened.error()));
    return {};
}

} // namespace pelvaro::app
