#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::platform {

// The value of one hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two lower-case digits per byte.
std::string encode_hex(const std::vector<std::uint8_t>& bytes);
// Pairs of digits of either case; none for an odd length or a non-digit.
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

} // namespace pelvaro::platform
