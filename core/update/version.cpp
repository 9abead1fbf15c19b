/*
 * Parses semantic versions and puts them in a total order. parse_version cuts the text from the
 * back, first build, then pre-release, then the three numbers, and checks each part with the small
 * helpers. The comparison walks the same parts in order of weight and stops at the first
 * difference.
 */
#include "core/update/version.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace pelvaro::update {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

bool parse_number(std::string_view s, std::uint64_t& out) {
    // "0" is fine but "01" is not, so a number has one spelling only. A value beyond 64 bits fails
    // in from_chars and makes the version invalid.
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0'))
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Gives at least one part and keeps empty ones, so "1..2" has an empty middle. That is how
// parse_version notices a stray dot, or a '+' or '-' with nothing after it.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        auto at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == s.npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

// Digit strings compared by value without converting them, so any length is fine.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        auto first = s.find_first_not_of('0');
        return first == s.npos ? std::string_view() : s.substr(first);
    };
    auto x = strip(a), y = strip(b);
    // Without leading zeros the longer number is the greater: "10" beats "9" by length, and only
    // equal lengths need a text comparison. A text of zeros becomes empty and so ranks lowest.
    if (auto c = x.size() <=> y.size(); c != 0)
        return c;
    return x.compare(y) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    bool na = is_digits(a), nb = is_digits(b);
    if (na && nb) {
        // Equal values fall through to the text comparison. Build identifiers may have leading
        // zeros, so "01" and "1" are equal as numbers but still get an order, "01" first.
        if (auto c = compare_digits(a, b); c != 0)
            return c;
    } else if (na != nb) {
        // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-rc.
        return na ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0)
            return c;
    // If one list begins with the whole other list, the shorter ranks lower: "rc" before "rc.1".
    return a.size() <=> b.size();
}

} // namespace

Result<Version> parse_version(std::string_view text) {
    auto invalid = [&] {
        return base::fail(base::message_error(fmt::format("„{}“ ist keine gültige Versionsnummer.", text)));
    };
    std::string_view rest = text;
    Version version;

    // The build part goes first because it may contain '-'. In "1.2.3+a-b" a search for '-' first
    // would take "b" for a pre-release.
    if (auto plus = rest.find('+'); plus != rest.npos) {
        for (auto part : split(rest.substr(plus + 1), '.')) {
            if (!is_identifier(part))
                return invalid();
            version.build.emplace_back(part);
        }
        rest = rest.substr(0, plus);
    }
    // The first '-' separates, since the three numbers can't contain one but a pre-release can:
    // "1.2.3-x-y" has the pre-release "x-y".
    if (auto minus = rest.find('-'); minus != rest.npos) {
        for (auto part : split(rest.substr(minus + 1), '.')) {
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part.front() == '0'))
                return invalid();
            version.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, minus);
    }
    auto core = split(rest, '.');
    if (core.size() != 3 || !parse_number(core[0], version.major) || !parse_number(core[1], version.minor) ||
        !parse_number(core[2], version.patch))
        return invalid();
    return version;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
        return c;
    // A pre-release ranks below the release itself.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0)
        return c;
    return compare_identifiers(a.build, b.build);
}

} // namespace pelvaro::update
