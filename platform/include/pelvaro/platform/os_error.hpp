/*
 * Gives platform calls one way to report failure: an OsResult holds either the value or an OsError
 * with the system's number. Code that fails returns os_fail or os_fail_hresult, and both convert
 * into an OsResult of whatever value type the function has. Callers then compare the code with the
 * win32 constants or ask is_not_found.
 */
#pragma once

#include <cstdint>
#include <expected>

namespace pelvaro::platform {

// A failure as Windows reports it: a Win32 error code (or, where a call returns one, an HRESULT).
struct OsError {
    std::uint32_t code = 0;
    // Tells how to read code, since the same number can mean different things as a Win32 code and
    // as an HRESULT.
    bool is_hresult = false;
};

template <class T = void> using OsResult = std::expected<T, OsError>;

inline std::unexpected<OsError> os_fail(std::uint32_t code) {
    return std::unexpected(OsError{code, false});
}
inline std::unexpected<OsError> os_fail_hresult(std::uint32_t hresult) {
    return std::unexpected(OsError{hresult, true});
}

// The Win32 codes the program tells apart.
namespace win32 {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t invalid_data = 13;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t more_data = 234;
inline constexpr std::uint32_t service_request_timeout = 1053;
inline constexpr std::uint32_t service_already_running = 1056;
inline constexpr std::uint32_t service_disabled = 1058;
inline constexpr std::uint32_t service_does_not_exist = 1060;
inline constexpr std::uint32_t service_cannot_accept_ctrl = 1061;
inline constexpr std::uint32_t service_not_active = 1062;
inline constexpr std::uint32_t cancelled = 1223;
inline constexpr std::uint32_t unsupported_type = 1630;
inline constexpr std::uint32_t mod_not_found = 126;
} // namespace win32

// A missing file and a missing folder on the way to it both count. An HRESULT does not match, even
// when its number is 2 or 3.
inline bool is_not_found(const OsError& e) {
    return !e.is_hresult && (e.code == win32::file_not_found || e.code == win32::path_not_found);
}

} // namespace pelvaro::platform
