#pragma once

#include <cmath>

// What a temperature reader may give: a CPU that could be running, to one decimal.
inline bool plausible_rounded_temperature(double value) {
    double tenths = value * 10;
    return value >= 5 && value <= 125 && std::fabs(tenths - std::round(tenths)) < 1e-6;
}
