#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::update {

using base::Result;

// A Semantic Versioning 2.0.0 version.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    bool operator==(const Version&) const = default;
};

// Fails with "„{text}“ ist keine gültige Versionsnummer.".
Result<Version> parse_version(std::string_view text);

// Semantic-version precedence; versions that differ only in their build metadata are ordered by it
// (none below any, then identifier by identifier), so the order is total.
std::strong_ordering operator<=>(const Version& a, const Version& b);

} // namespace pelvaro::update
