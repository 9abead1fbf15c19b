/*
 * Makes a file name from a display name in two passes over UTF-8 text: the first replaces refused
 * characters, the second cuts the trimmed result to the permitted length.
 */
#include "app/files/file_name.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/base/text.hpp"

namespace pelvaro::app {

namespace {

bool is_numeric(UChar32 c) {
    auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Alphabetic covers letters of other scripts too, so "ü" stays. A dot does not: "v1.2" becomes
// "v1_2", so an extension has to be added afterwards.
bool keeps(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_numeric(c) || c == '-' || c == '_' || c == ' ';
}

} // namespace

std::string sanitize_file_name(std::string_view name) {
    auto text = base::utf8_lossy(name);
    std::string replaced;
    replaced.reserve(text.size());
    std::int32_t i = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        // U8_NEXT gives a negative value for malformed bytes, which become "_" like a refused
        // character.
        if (c >= 0 && keeps(c))
            replaced.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        else
            replaced.push_back('_');
    }

    auto trimmed = base::trim(replaced);
    std::string result;
    std::size_t chars = 0;
    i = 0;
    length = static_cast<std::int32_t>(trimmed.size());
    // Counts code points, not bytes: sixty "ü" all stay although they take 120 bytes, and no
    // character is split.
    while (i < length && chars < kFileNameMaxChars) {
        std::int32_t start = i;
        U8_FWD_1(trimmed.data(), i, length);
        result.append(trimmed.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        ++chars;
    }
    return result;
}

} // namespace pelvaro::app
