/*
 * Switches the start at login on and off by writing or deleting one desktop entry file. The file's
 * existence is the whole state: is_enabled() does not read what is in it. enable() asks for the
 * program's path on each call, so the entry names the place it runs from now.
 */
#include "app/shell/gtk/xdg_autostart.hpp"

#include <fmt/core.h>

#include "core/base/file_bytes.hpp"

namespace pelvaro::app {

namespace {

// An Exec argument: quoted when it needs it, with the quoting escapes, then the escapes of a
// string value (a backslash doubles once more) and "%" doubled, as the entry format asks.
std::string exec_argument(std::string_view argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    // An empty argument is quoted too, or it would vanish between two spaces.
    if (argument.empty() || argument.find_first_of(reserved) != std::string_view::npos) {
        quoted += '"';
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = argument;
    }
    // Second layer, over the quoting: a$b was quoted as "a\$b" and leaves here as "a\\$b". The
    // reader undoes the layers in reverse order. A lone % would start a field code, so 50% becomes
    // 50%%.
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Names are plain texts of one line.
std::string one_line(std::string_view text) {
    // A line break would end the Name line and let the rest be read as another key.
    std::string out;
    for (char c : text)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

} // namespace

std::string autostart_desktop_entry(std::string_view name, const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments) {
    std::string exec = exec_argument(program.string());
    for (const std::string& argument : arguments)
        exec += " " + exec_argument(argument);
    return fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n",
                       one_line(name), exec);
}

Result<void> XdgAutostart::enable() {
    auto program = TRY(self_.program_path());
    std::error_code ec;
    std::filesystem::create_directories(entry_file_.parent_path(), ec);
    if (ec)
        return base::fail(base::io_error_from_errno(ec.value()));
    return base::write_file_bytes(entry_file_, autostart_desktop_entry(name_, program, arguments_));
}

Result<void> XdgAutostart::disable() {
    std::error_code ec;
    // Removing a file that is not there sets no error, so disabling twice succeeds.
    std::filesystem::remove(entry_file_, ec);
    if (ec)
        return base::fail(base::io_error_from_errno(ec.value()));
    return {};
}

Result<bool> XdgAutostart::is_enabled() {
    std::error_code ec;
    bool exists = std::filesystem::exists(entry_file_, ec);
    if (ec)
        return base::fail(base::io_error_from_errno(ec.value()));
    return exists;
}

} // namespace pelvaro::app
