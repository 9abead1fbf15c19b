#pragma once

// What the ports of the simulated machine share.

#include <string>
#include <string_view>

#include "pelvaro/platform/os_error.hpp"
#include "sim/sim_db.hpp"

namespace pelvaro::platform::sim {

inline constexpr std::uint32_t kInternalError = 1359;

inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Runs a port operation; a broken sim.db becomes an internal error as Windows would give it.
template <class T, class F> OsResult<T> guarded(F&& f) {
    try {
        return f();
    } catch (const SimDbError&) {
        return os_fail(kInternalError);
    }
}

// A write fault with code 0 reports success and changes nothing, like a value Windows puts back at once.
inline OsResult<void> ignored_or_failed(const OsError& fault) {
    if (fault.code == 0)
        return {};
    return std::unexpected(fault);
}

} // namespace pelvaro::platform::sim
