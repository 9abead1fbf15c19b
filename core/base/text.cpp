/*
 * Works on UTF-8 text by code point, with ICU supplying decoding, case mapping and character
 * properties. Case mapping goes through a UTF-16 copy, while trimming, counting, checking and
 * shortening hand for_each_code_point a callback that keeps their state. The callback gets byte
 * offsets, so results can be cut from the original bytes at character borders. The two ASCII
 * helpers compare bytes and need no decoding.
 */
#include "core/base/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace pelvaro::base {
namespace {

// Ill-formed UTF-8 becomes U+FFFD here, so to_lower and to_upper return well-formed text even for
// damaged input.
icu::UnicodeString to_icu(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Calls f(code_point, start, end) for each code point; ill-formed parts give a negative code point.
template <class F> void for_each_code_point(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past at least one byte even for ill-formed input, so the loop ends.
        U8_NEXT(s, i, length, c);
        if (!f(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)))
            return;
    }
}

// A negative value marks an ill-formed part and counts as visible, so trim does not remove it.
bool is_white_space(UChar32 c) {
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

} // namespace

std::string to_lower(std::string_view text) {
    return from_icu(to_icu(text).toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
    return from_icu(to_icu(text).toUpper(icu::Locale::getRoot()));
}

std::string_view trim(std::string_view text) {
    // These starting values stay crossed when no visible character is seen. For two blanks, ab and
    // one blank, begin becomes 2 and end 4.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for_each_code_point(text, [&](UChar32 c, std::size_t start, std::size_t stop) {
        if (!is_white_space(c)) {
            begin = std::min(begin, start);
            end = stop;
        }
        return true;
    });
    if (begin >= end)
        return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for_each_code_point(text, [&](UChar32, std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for_each_code_point(bytes, [&](UChar32 c, std::size_t start, std::size_t stop) {
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(start, stop - start));
        return true;
    });
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    bool valid = true;
    for_each_code_point(bytes, [&](UChar32 c, std::size_t, std::size_t) {
        // The result is also the callback's answer, which stops the walk at the first ill-formed
        // part; empty input stays valid.
        valid = c >= 0;
        return valid;
    });
    return valid;
}

std::string shorten_text(std::string_view text, std::size_t max_chars) {
    if (max_chars == 0)
        return {};
    // No character is longer than four bytes: the window holds the first max_chars + 1 of them,
    // so a text of many megabytes is not walked to its end.
    auto window = text.substr(0, (max_chars + 1) * 4);
    std::size_t count = 0;
    std::size_t keep_end = 0;
    bool too_long = false;
    for_each_code_point(window, [&](UChar32, std::size_t start, std::size_t) {
        // Remembers where the last character that may have to give way to the ellipsis begins.
        // With max_chars 3, abcd sets keep_end to 2 at c, finds a fourth character at d and
        // becomes ab…, while abc returns unchanged.
        if (count == max_chars - 1)
            keep_end = start;
        if (count == max_chars) {
            too_long = true;
            return false;
        }
        ++count;
        return true;
    });
    if (!too_long)
        return std::string(text);
    return std::string(text.substr(0, keep_end)) + "…";
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte UTF-8 sequences lie at 0x80 and above, outside A-Z, so they pass
    // unchanged.
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
    // Without lowered copies: the process table is searched this way name by name.
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    return a.size() == b.size() && std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace pelvaro::base
