/*
 * Converts GUIDs to lower-case hyphenated text and back. parse_guid picks the written form by
 * length and prefix, strips any wrapping and passes the rest to parse_hyphenated, which removes
 * the hyphens and leaves the digits to parse_plain. Bytes are kept in the order they are written,
 * without swapping any groups.
 */
#include "pelvaro/platform/guid.hpp"

#include "pelvaro/platform/hex.hpp"

#include <string>

namespace pelvaro::platform {
namespace {

std::optional<Guid> parse_plain(std::string_view digits) {
    if (digits.size() != 32)
        return std::nullopt;
    Guid guid;
    for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
        int high = hex_digit_value(digits[2 * i]);
        int low = hex_digit_value(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        guid.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return guid;
}

std::optional<Guid> parse_hyphenated(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool boundary = i == 8 || i == 13 || i == 18 || i == 23;
        // Rejects both a missing hyphen at these four places and a stray one elsewhere, so exactly
        // 36 - 4 = 32 characters reach parse_plain.
        if (boundary != (text[i] == '-'))
            return std::nullopt;
        if (!boundary)
            digits.push_back(text[i]);
    }
    return parse_plain(digits);
}

} // namespace

std::string format_guid(const Guid& guid) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
        // Before bytes 4, 6, 8 and 10 gives the groups 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kHex[guid.bytes[i] >> 4]);
        text.push_back(kHex[guid.bytes[i] & 0x0F]);
    }
    return text;
}

std::optional<Guid> parse_guid(std::string_view text) {
    if (text.size() == 32)
        return parse_plain(text);
    // 38 is the 36 characters of the hyphenated form plus two braces.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return parse_hyphenated(text.substr(1, 36));
    if (text.starts_with("urn:uuid:"))
        return parse_hyphenated(text.substr(9));
    return parse_hyphenated(text);
}

} // namespace pelvaro::platform
