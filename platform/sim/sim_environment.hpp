#pragma once

// The environment: the known folders of one user and the machine's drive_c/ as C:.

#include <filesystem>
#include <string>

#include "pelvaro/platform/environment.hpp"

namespace pelvaro::platform::sim {

class SimMachine;

class SimEnvironment final : public Environment {
public:
    explicit SimEnvironment(SimMachine& m) : m_(m) {}

    std::optional<std::string> variable(std::string_view name) override;
    std::optional<std::string> known_folder(KnownFolder folder) override;
    std::string system_folder() override { return "C:\\Windows\\System32"; }

    std::filesystem::path native_path(std::string_view path) override;
    std::string windows_path(const std::filesystem::path& native) override;

private:
    // Windows finds "CHROME.EXE" as chrome.exe: each part below the drive that does not exist as
    // written is matched against the folder's entries without regard to case.
    static std::filesystem::path resolve_case(const std::filesystem::path& drive, std::string_view rest);

    // Our own programs are built without the ".exe" their Windows names carry: "vokt-helper.exe"
    // beside Pelvaro is the file "vokt-helper".
    static std::filesystem::path program_file(std::filesystem::path path);

    SimMachine& m_;
};

} // namespace pelvaro::platform::sim
