/*
 * Decides whether a release can work with the user's database and turns the answer into JSON.
 * compatibility_for compares schema numbers first and searches the backup folder only when the
 * release is behind the running build.
 */
#include "core/update/compatibility.hpp"

#include <algorithm>
#include <system_error>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/store/backup.hpp"

namespace pelvaro::update {

base::json::Value compatibility_to_json(const Compatibility& compatibility) {
    // One overload per alternative: a new alternative in the variant does not compile until it has
    // one here.
    struct Visit {
        base::json::Value operator()(const Compatible&) const { return {{"kind", "ok"}}; }
        base::json::Value operator()(const NeedsBackup& b) const {
            return {{"kind", "backup"}, {"file", base::utf8_lossy(b.file.string())}, {"date", b.date}};
        }
        base::json::Value operator()(const Blocked& b) const { return {{"kind", "blocked"}, {"reason", b.reason}}; }
    };
    return std::visit(Visit{}, compatibility);
}

Compatibility compatibility_for(const Release& release, const std::filesystem::path& backups,
                                std::int64_t build_schema) {
    // Equal schemas fit: with build_schema 12, releases at 12 or 13 need no backup, while one at
    // 11 goes on to the search.
    if (release.schema >= build_schema)
        return Compatible{};

    std::vector<NeedsBackup> candidates;
    // A folder that cannot be listed leaves the candidates empty and so ends in Blocked.
    if (auto listing = store::list_folder(backups)) {
        for (const auto& entry : *listing) {
            if (!entry || entry->path.extension() != ".db")
                continue;
            auto schema = store::check_backup(entry->path);
            if (!schema || *schema > release.schema)
                continue;
            std::error_code ec;
            auto file = std::filesystem::absolute(entry->path, ec);
            candidates.push_back({ec ? entry->path : file, base::format_rfc3339_local(entry->last_write)});
        }
    }
    // This return also guards the dereference below, as max_element gives the end iterator for an
    // empty range.
    if (candidates.empty())
        return Blocked{fmt::format("Version {} liest Datenbanken nur bis Schema {}, deine hat Schema {}. Eine passende "
                                   "Sicherung gibt es nicht.",
                                   release.version, release.schema, build_schema)};
    // The newest usable backup.
    return *std::ranges::max_element(candidates, {}, [](const NeedsBackup& c) { return std::tie(c.date, c.file); });
}

} // namespace pelvaro::update
