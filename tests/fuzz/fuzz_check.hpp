#pragma once

// What every fuzz target checks besides the sanitizers: a broken promise ends the run with the
// reason, so that libFuzzer keeps the input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/base/core_error.hpp"
#include "core/base/text.hpp"

namespace pelvaro::fuzz {

inline void require(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Error texts reach the log and the user interface, which take UTF-8 only.
inline void require_readable(const base::CoreError& error) {
    require(base::is_valid_utf8(base::format_core_error(error)), "the error text is not UTF-8");
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace pelvaro::fuzz
