#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelvaro::platform {

// 128 bits in the order of the text form.
struct Guid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
    auto operator<=>(const Guid&) const = default;
};

// 8-4-4-4-12 lower-case hexadecimal digits.
std::string format_guid(const Guid& guid);

// 32 digits, the hyphenated form, the hyphenated form in braces, or "urn:uuid:" and the
// hyphenated form; letters in either case.
std::optional<Guid> parse_guid(std::string_view text);

} // namespace pelvaro::platform
