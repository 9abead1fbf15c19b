/*
 * Wraps an event name and its JSON payload in a script for the page. Both go through
 * js_string_literal, which walks the text with next_code_point and writes each code point as a
 * plain character, an escape or a surrogate pair.
 */
#include "app/shell/gtk/event_script.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace pelvaro::app {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at text[i], moving i past it; a broken or overlong sequence gives U+FFFD and
// moves one byte on.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this many bytes; a result below it is overlong.
    char32_t min = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the end of the text: E2 82 alone gives two U+FFFD, as the next call
    // starts at 82.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // C0 80 decodes to 0, below its minimum of 0x80, and is refused. Surrogates are no characters
    // of their own in UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

void append_unit(std::string& out, std::uint32_t unit) {
    out += fmt::format("\\u{:04x}", unit);
}

} // namespace

std::string js_string_literal(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = next_code_point(text, i);
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            append_unit(out, cp);
        } else {
            const std::uint32_t v = cp - 0x10000;
            append_unit(out, 0xD800 + (v >> 10));
            append_unit(out, 0xDC00 + (v & 0x3FF));
        }
    }
    out += '"';
    return out;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
    // Doubled braces come out of fmt as single ones.
    return fmt::format("(() => {{ const f = window.{0}; if (typeof f === \"function\") f({1}, {2}); }})();",
                       kPageEventFunction, js_string_literal(event), js_string_literal(payload_json));
}

} // namespace pelvaro::app
