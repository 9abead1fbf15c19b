#pragma once

// Files on drive_c/: signature checks and version strings from sim.db, driver libraries loaded for real.

#include <string>

#include "pelvaro/platform/files.hpp"
#include "sim/sim_environment.hpp"

namespace pelvaro::platform::sim {

class SimMachine;

class SimFiles final : public Files {
public:
    SimFiles(SimMachine& m, SimEnvironment& env) : m_(m), env_(env) {}

    TrustResult verify_trust(std::string_view path) override;
    std::optional<std::string> version_string(std::string_view path, std::string_view name) override;
    OsResult<std::unique_ptr<DriverLibrary>> load_system_library(std::string_view file_name) override;
    OsResult<std::unique_ptr<DriverLibrary>> load_library(std::string_view name) override;

private:
    SimMachine& m_;
    SimEnvironment& env_;
};

} // namespace pelvaro::platform::sim
