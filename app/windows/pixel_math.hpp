#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace pelvaro::app {

// Truncates toward zero into the 32-bit range; a non-number gives 0. Window arithmetic on monitor
// geometry the system reports must never overflow.
inline std::int32_t clamp_to_i32(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (value <= lo)
        return std::numeric_limits<std::int32_t>::min();
    if (value >= hi)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

inline std::int32_t clamp_to_i32(std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

} // namespace pelvaro::app
