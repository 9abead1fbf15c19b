/*
 * Answers environment queries for a fixed Windows user and translates between C: paths and files
 * below the machine's drive_c folder. native_path strips the drive, lets resolve_case find the
 * real spelling of each part, and passes the result to program_file for the missing .exe case;
 * windows_path goes the other way.
 */
#include "sim/sim_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"

namespace pelvaro::platform::sim {

std::optional<std::string> SimEnvironment::variable(std::string_view name) {
    struct Folder {
        std::string_view name;
        std::string_view path;
    };
    static constexpr Folder kFolders[] = {
        {"appdata", "C:\\Users\\Spieler\\AppData\\Roaming"},
        {"localappdata", "C:\\Users\\Spieler\\AppData\\Local"},
        {"programdata", "C:\\ProgramData"},
        {"allusersprofile", "C:\\ProgramData"},
        {"programfiles", "C:\\Program Files"},
        {"programfiles(x86)", "C:\\Program Files (x86)"},
        {"systemroot", "C:\\Windows"},
        {"windir", "C:\\Windows"},
        {"userprofile", "C:\\Users\\Spieler"},
        {"temp", "C:\\Users\\Spieler\\AppData\\Local\\Temp"},
        {"tmp", "C:\\Users\\Spieler\\AppData\\Local\\Temp"},
        {"username", "Spieler"},
    };
    // Windows variable names ignore case, so the table holds lower-case names and the query is
    // lowered to match. The fallback to the real environment below uses the name as given and is
    // case-sensitive.
    auto key = lower(name);
    for (const auto& f : kFolders)
        if (f.name == key)
            return std::string(f.path);
    std::string text(name);
    if (const char* value = std::getenv(text.c_str()))
        return std::string(value);
    return std::nullopt;
}

std::optional<std::string> SimEnvironment::known_folder(KnownFolder folder) {
    switch (folder) {
    case KnownFolder::downloads:
        return "C:\\Users\\Spieler\\Downloads";
    case KnownFolder::documents:
        return "C:\\Users\\Spieler\\Documents";
    }
    return std::nullopt;
}

std::filesystem::path SimEnvironment::native_path(std::string_view path) {
    // Paths without C: are taken as native ones and skip the case matching.
    bool drive = path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':';
    if (!drive)
        return program_file(std::filesystem::path(std::string(path)));
    std::string rest(path.substr(2));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // A leading slash would make the rest absolute and replace the drive folder: "C:\Windows" must
    // become "Windows" before it is joined.
    while (!rest.empty() && rest.front() == '/')
        rest.erase(rest.begin());
    return program_file(resolve_case(m_.drive(), rest));
}

std::string SimEnvironment::windows_path(const std::filesystem::path& native) {
    auto relative = native.lexically_normal().lexically_relative(m_.drive().lexically_normal());
    // A file outside the drive has no C: name and is returned as it is.
    if (relative.empty() || relative.native().starts_with(".."))
        return native.string();
    std::string text = "C:\\" + relative.string();
    // The drive folder itself is "." relative to itself, which would otherwise show up as a dot
    // after the root.
    if (text == "C:\\.")
        text = "C:\\";
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::filesystem::path SimEnvironment::resolve_case(const std::filesystem::path& drive, std::string_view rest) {
    std::filesystem::path out = drive;
    // Once a part has no match in any case, the remaining parts are appended as written, so paths
    // of files yet to be created still come out.
    bool resolving = true;
    for (const auto& part : std::filesystem::path(std::string(rest))) {
        std::error_code ec;
        if (resolving && !std::filesystem::exists(out / part, ec)) {
            resolving = false;
            for (const auto& entry : std::filesystem::directory_iterator(out, ec)) {
                if (lower(entry.path().filename().string()) == lower(part.string())) {
                    out = entry.path();
                    resolving = true;
                    break;
                }
            }
            if (resolving)
                continue;
        }
        out /= part;
    }
    return out;
}

// An existing .exe wins; otherwise tool.exe becomes tool if that is a regular file. If neither
// exists, the path stays unchanged.
std::filesystem::path SimEnvironment::program_file(std::filesystem::path path) {
    std::error_code ec;
    if (lower(path.extension().string()) != ".exe" || std::filesystem::exists(path, ec))
        return path;
    auto bare = path;
    bare.replace_extension();
    return std::filesystem::is_regular_file(bare, ec) ? bare : path;
}

} // namespace pelvaro::platform::sim
