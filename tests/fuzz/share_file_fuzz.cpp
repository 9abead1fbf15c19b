// A share file from any bytes, previewed against the five default profiles: the profiles of a
// preview, written to a share file, preview again as they were. A small file that previews is also
// imported into a database of its own, which then holds exactly what the preview showed.

#include <algorithm>

#include "core/engine/profile_store.hpp"
#include "core/engine/share_file.hpp"
#include "tests/fuzz/fuzz_database.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

store::Database& seeded() {
    static auto db = [] {
        auto db = fuzz::memory_database();
        require(engine::seed_default_profiles(*db).has_value(), "no default profiles");
        return db;
    }();
    return *db;
}

std::vector<engine::Profile> shown(const std::vector<engine::ImportPreview>& previews) {
    std::vector<engine::Profile> out;
    for (const auto& preview : previews)
        out.push_back(preview.profile);
    return out;
}

// Imported as copies into a fresh database: what is stored is what the preview showed, apart
// from what storing adds and the names made unique.
void check_import(std::string_view text, const std::vector<engine::ImportPreview>& previews) {
    auto db = fuzz::memory_database();
    require(engine::seed_default_profiles(*db).has_value(), "no default profiles");
    std::vector<engine::Conflict> choices(previews.size(), engine::Conflict::copy);
    auto imported = engine::import_share_file(*db, text, choices);
    require(imported.has_value(), "a file that previews does not import");
    require(imported->size() == previews.size(), "an import left out a profile");
    auto stored = engine::load_profiles(*db);
    require(stored.has_value(), "the imported profiles do not load");
    for (std::size_t i = 0; i < previews.size(); ++i) {
        auto want = previews[i].profile;
        auto got = (*imported)[i];
        require(std::ranges::count(*stored, got) == 1, "an imported profile is not stored as returned");
        want.id = got.id;
        want.name = got.name;
        want.created_at = got.created_at;
        want.updated_at = got.updated_at;
        want.auto_consent = got.auto_consent;
        require(got == want, "an imported profile differs from its preview");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::as_text(data, size);
    auto& db = seeded();
    auto previews = engine::preview_share_file(db, text);
    if (!previews) {
        fuzz::require_readable(previews.error());
        return 0;
    }
    for (const auto& preview : *previews) {
        require(engine::validate_profile(preview.profile).has_value(), "a previewed profile fails its checks");
        for (const auto& warning : preview.warnings)
            require(base::is_valid_utf8(warning), "a warning is not UTF-8");
    }
    auto profiles = shown(*previews);
    for (bool with_look : {true, false}) {
        auto file = engine::write_share_file(profiles, with_look);
        require(file.has_value(), "the previewed profiles cannot be written");
        auto again = engine::preview_share_file(db, *file);
        require(again.has_value(), "a written share file does not preview");
        require(again->size() == previews->size(), "a written share file holds another number of profiles");
        for (std::size_t i = 0; i < again->size(); ++i) {
            const auto& a = (*again)[i];
            const auto& b = (*previews)[i];
            auto expected = b.profile;
            if (!with_look) {
                expected.icon = a.profile.icon;
                expected.color = a.profile.color;
            }
            require(a.profile == expected, "a written share file previews another profile");
            require(a.existing == b.existing, "a written share file matches another stored profile");
            require(a.identical == b.identical, "a written share file is identical where it was not");
        }
    }
    if (size <= 4096)
        check_import(text, *previews);
    return 0;
}
