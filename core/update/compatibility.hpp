#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "core/base/json.hpp"
#include "core/store/database.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::update {

// Whether a target release can run on the user's database.
struct Compatible {
    bool operator==(const Compatible&) const = default;
};
// The target needs an older database; this backup fits and would replace the live one.
struct NeedsBackup {
    std::filesystem::path file;
    std::string date; // last write, RFC 3339 local
    bool operator==(const NeedsBackup&) const = default;
};
// The target needs an older database and no backup fits.
struct Blocked {
    std::string reason;
    bool operator==(const Blocked&) const = default;
};
using Compatibility = std::variant<Compatible, NeedsBackup, Blocked>;

// {"kind": "ok"}, {"kind": "backup", "file", "date"} or {"kind": "blocked", "reason"}.
base::json::Value compatibility_to_json(const Compatibility& compatibility);

// Never fails: backups and folders that cannot be read only count as absent.
Compatibility compatibility_for(const Release& release, const std::filesystem::path& backups,
                                std::int64_t build_schema = store::CURRENT_SCHEMA_VERSION);

} // namespace pelvaro::update
