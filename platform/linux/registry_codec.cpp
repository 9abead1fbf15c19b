/*
 * Turns text and numbers into the byte layout of registry values, and UTF-16 bytes back into
 * UTF-8. The text builders run on encode_utf16le, which adds no terminator, and append the zeros
 * their type needs; decode_utf16le strips such zeros again. Numbers are split by shifts, so the
 * byte order doesn't depend on the host. Nothing here keeps state.
 */
#include <cstring>

#include "pelvaro/platform/registry.hpp"

namespace pelvaro::platform {

// Ill-formed UTF-8 becomes U+FFFD, one per bad byte.
std::vector<std::uint8_t> encode_utf16le(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    // Writes one 16-bit unit, low byte first; larger code points must be split before they get
    // here.
    auto put = [&](std::uint32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        std::uint32_t lead = s[i];
        // The top bits of the lead byte tell how many continuation bytes follow. 9 marks a byte
        // that can't start a sequence.
        std::size_t extra = lead < 0x80           ? 0
                            : (lead >> 5) == 0x6  ? 1
                            : (lead >> 4) == 0xE  ? 2
                            : (lead >> 3) == 0x1E ? 3
                                                  : 9;
        // Keeps the payload bits of the lead: 5, 4 or 3 of them for 1, 2 or 3 further bytes. For
        // C3 BC that is 3, and the loop makes (3 << 6) | 0x3C = 0xFC.
        std::uint32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
        // The whole sequence must lie inside the text, or the loop below would read past its end.
        bool ok = extra != 9 && i + extra < n;
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (!ok) {
            put(0xFFFD);
            // Moves on by one byte only, so a good character after a bad lead survives: C3 41
            // gives U+FFFD and "A".
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits 0x3D and
            // lower ten 0x200 give D83D DE00.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::string decode_utf16le(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> units;
    // Written as i + 1 < size so that empty input doesn't wrap; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(bytes[i] | (static_cast<std::uint32_t>(bytes[i + 1]) << 8));
    // Only zeros at the end go. Those between the strings of a multi-string value stay in the
    // result as NUL characters.
    while (!units.empty() && units.back() == 0)
        units.pop_back();
    std::string out;
    auto put = [&](std::uint32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // step of i skips the low half.
            put(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD); // unpaired surrogate
        } else {
            put(u);
        }
    }
    return out;
}

RegValue reg_text(std::string_view utf8, RegType type) {
    auto data = encode_utf16le(utf8);
    data.push_back(0);
    data.push_back(0);
    return RegValue{type, std::move(data)};
}

// Each string ends in a zero unit and one more closes the list, so "a" and "b" take 10 bytes.
// Entries should not be empty, because an empty one reads as the end of the list.
RegValue reg_multi_text(const std::vector<std::string>& utf8) {
    std::vector<std::uint8_t> data;
    for (const auto& text : utf8) {
        auto part = encode_utf16le(text);
        data.insert(data.end(), part.begin(), part.end());
        data.push_back(0);
        data.push_back(0);
    }
    data.push_back(0);
    data.push_back(0);
    return RegValue{RegType::multi_sz, std::move(data)};
}

RegValue reg_dword(std::uint32_t value) {
    return RegValue{RegType::dword,
                    {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

RegValue reg_dword_big_endian(std::uint32_t value) {
    return RegValue{RegType::dword_big_endian,
                    {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                     static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
}

RegValue reg_qword(std::uint64_t value) {
    // The parentheses matter: they make eight zero bytes to index into, where braces would make
    // one byte of value 8.
    RegValue v{RegType::qword, std::vector<std::uint8_t>(8)};
    for (int i = 0; i < 8; ++i)
        v.data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return v;
}

RegValue reg_binary(std::vector<std::uint8_t> bytes) {
    return RegValue{RegType::binary, std::move(bytes)};
}

} // namespace pelvaro::platform
