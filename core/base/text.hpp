#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvaro::base {

// Full Unicode case mapping, independent of locale (ß upper-cases to SS).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim(std::string_view text);

// Number of Unicode scalar values; each ill-formed sequence counts as one.
std::size_t scalar_count(std::string_view text);

// Decodes bytes as UTF-8, replacing each maximal ill-formed subpart with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// How many characters of an outside value an error message quotes: enough to recognise it, short
// enough for a toast.
inline constexpr std::size_t kQuotedChars = 80;

// The text itself when it has at most max_chars characters (Unicode scalar values, each ill-formed
// sequence counting as one); otherwise its first max_chars - 1 characters and "…". Never cuts
// inside a sequence.
std::string shorten_text(std::string_view text, std::size_t max_chars = kQuotedChars);

// ASCII-only folding: A-Z become a-z, every other byte stays. For names Windows compares this way.
std::string ascii_lower(std::string_view text);
bool ascii_equal_ignore_case(std::string_view a, std::string_view b);

} // namespace pelvaro::base
