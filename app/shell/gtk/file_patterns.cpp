/*
 * Builds a glob that matches an extension in either case by turning each letter into a set of two:
 * "jpg" gives "*.[jJ][pP][gG]" and "7z" gives "*.7[zZ]".
 */
#include "app/shell/gtk/file_patterns.hpp"

#include <cctype>

namespace pelvaro::app {

std::string any_case_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        // The cast matters because a negative char is undefined for tolower.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (lower == upper) {
            pattern += c;
        } else {
            pattern += '[';
            pattern += lower;
            pattern += upper;
            pattern += ']';
        }
    }
    return pattern;
}

} // namespace pelvaro::app
