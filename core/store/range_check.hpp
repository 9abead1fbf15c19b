#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace pelvaro::store {

// One inclusive range of a whole-number setting, with the label the user sees.
template <class Record> struct RangeCheck {
    std::uint32_t Record::*member;
    std::string_view label;
    std::uint32_t min;
    std::uint32_t max;
};

// The message of the first value outside its range, in table order.
template <class Record, std::size_t N>
std::optional<std::string> first_range_failure(const Record& record, const std::array<RangeCheck<Record>, N>& checks) {
    for (const auto& check : checks) {
        std::uint32_t value = record.*check.member;
        if (value < check.min || value > check.max)
            return fmt::format("{} muss zwischen {} und {} liegen.", check.label, check.min, check.max);
    }
    return std::nullopt;
}

} // namespace pelvaro::store
