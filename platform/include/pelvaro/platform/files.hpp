#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// The outcome of verifying a file's embedded signature.
struct TrustResult {
    std::uint32_t status = 0; // 0: valid; otherwise the HRESULT of the verification
    // The simple display name of the signer's certificate; empty when it has none.
    std::optional<std::string> signer;
};

inline constexpr std::uint32_t kTrustBadDigest = 0x80096010u;
inline constexpr std::uint32_t kTrustNoSignature = 0x800B0100u;
inline constexpr std::uint32_t kCertUntrustedRoot = 0x800B0109u;

// A library loaded at run time; symbols stay valid while it lives.
class DriverLibrary {
public:
    virtual ~DriverLibrary() = default;
    virtual void* symbol(const char* name) = 0;
};

class Files {
public:
    virtual ~Files() = default;
    // Windows paths ("C:\...") are those of the machine; other absolute paths are used as they are.
    virtual TrustResult verify_trust(std::string_view path) = 0;
    // One string of the file's version resource in its first translation; none when the
    // resource or the value is missing.
    virtual std::optional<std::string> version_string(std::string_view path, std::string_view name) = 0;
    // Loads a library from the system folder only.
    virtual OsResult<std::unique_ptr<DriverLibrary>> load_system_library(std::string_view file_name) = 0;
    // Loads a library of this operating system by its name, the loader's way (libnvidia-ml.so.1).
    virtual OsResult<std::unique_ptr<DriverLibrary>> load_library(std::string_view name) = 0;
};

} // namespace pelvaro::platform
