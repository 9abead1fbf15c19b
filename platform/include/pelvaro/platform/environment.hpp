#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelvaro::platform {

enum class KnownFolder { downloads, documents };

// Where Windows keeps things: environment variables and known folders, as Windows paths.
class Environment {
public:
    virtual ~Environment() = default;
    // APPDATA, LOCALAPPDATA, ProgramData, ProgramFiles, ProgramFiles(x86), SystemRoot, windir,
    // USERPROFILE, TEMP name folders of the machine; other names come from the process environment.
    virtual std::optional<std::string> variable(std::string_view name) = 0;
    virtual std::optional<std::string> known_folder(KnownFolder folder) = 0;
    // The Windows system folder (C:\Windows\System32).
    virtual std::string system_folder() = 0;
    // A Windows path of the machine ("C:\Users\...", either slash, any case of the drive) as a path of
    // this file system; a path that is already native is returned as it is.
    virtual std::filesystem::path native_path(std::string_view windows_path) = 0;
    // The Windows form of a native path below the machine's drive, or the path as it is.
    virtual std::string windows_path(const std::filesystem::path& native) = 0;
};

} // namespace pelvaro::platform
