/*
 * Looks up signature results and version strings in the machine's database and loads libraries
 * with dlopen. Lookups use the normalized native path as key, the same form that
 * SimMachine::set_signer and set_version_string store, so both sides must build it alike.
 */
#include "sim/sim_files.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"

namespace pelvaro::platform::sim {
namespace {

class DlLibrary final : public DriverLibrary {
public:
    explicit DlLibrary(void* handle) : handle_(handle) {}
    // kept loaded for the life of the process, as a driver library is
    ~DlLibrary() override = default;
    void* symbol(const char* name) override { return dlsym(handle_, name); }

private:
    void* handle_;
};

} // namespace

TrustResult SimFiles::verify_trust(std::string_view path) {
    auto key = env_.native_path(path).lexically_normal().string();
    try {
        return m_.with_db([&](sqlite3* db) {
            Stmt s(db, "SELECT status,signer FROM signers WHERE path=?1 COLLATE NOCASE");
            s.bind(1, key);
            // A file nobody registered counts as unsigned, whether or not it exists on the drive.
            if (!s.step())
                return TrustResult{kTrustNoSignature, std::nullopt};
            return TrustResult{static_cast<std::uint32_t>(s.integer(0)), s.optional_text(1)};
        });
    } catch (const SimDbError&) {
        return TrustResult{kInternalError, std::nullopt};
    }
}

// A missing entry and a database failure both give no value, so callers cannot tell them apart.
std::optional<std::string> SimFiles::version_string(std::string_view path, std::string_view name) {
    auto key = env_.native_path(path).lexically_normal().string();
    try {
        return m_.with_db([&](sqlite3* db) -> std::optional<std::string> {
            Stmt s(db, "SELECT value FROM versions WHERE path=?1 COLLATE NOCASE AND name=?2");
            s.bind(1, key).bind(2, name);
            if (!s.step())
                return std::nullopt;
            return s.text(0);
        });
    } catch (const SimDbError&) {
        return std::nullopt;
    }
}

OsResult<std::unique_ptr<DriverLibrary>> SimFiles::load_system_library(std::string_view file_name) {
    // A separator could lead out of the system folder, so just plain file names are accepted.
    if (file_name.find('/') != std::string_view::npos || file_name.find('\\') != std::string_view::npos)
        return os_fail(win32::invalid_parameter);
    auto path = env_.native_path(env_.system_folder() + "\\" + std::string(file_name));
    if (!std::filesystem::is_regular_file(path))
        return os_fail(win32::mod_not_found);
    // RTLD_NOW makes unresolved symbols fail here instead of at the first call; RTLD_LOCAL keeps
    // the library's symbols from serving other libraries.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return os_fail(win32::mod_not_found);
    return std::unique_ptr<DriverLibrary>(new DlLibrary(handle));
}

// The name goes to dlopen untranslated: without a slash the host's library search applies, not
// drive_c.
OsResult<std::unique_ptr<DriverLibrary>> SimFiles::load_library(std::string_view name) {
    void* handle = dlopen(std::string(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return os_fail(win32::mod_not_found);
    return std::unique_ptr<DriverLibrary>(new DlLibrary(handle));
}

} // namespace pelvaro::platform::sim
