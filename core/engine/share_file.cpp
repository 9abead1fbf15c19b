/*
 * Turns profiles into a shareable JSON file and reads such files back. Writing copies a chosen set
 * of fields from each profile. Reading goes through preview_share_file, which checks size,
 * structure, format, version and each profile, and sets out warnings and name clashes without
 * storing anything. import_share_file runs the same preview again on the text and then stores the
 * profiles according to one decision per entry. Copying a stored profile shares the naming rule
 * that keeps names unique without regard to case.
 */
#include "core/engine/share_file.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/text.hpp"
#include "core/engine/profile_store.hpp"
#include "core/system/measures/measure_catalogue.hpp"
#include "core/system/processes/process_scan.hpp"

namespace pelvaro::engine {
namespace {

using base::json::Need;
using base::json::Value;

// A profile as the file carries it: no id, times or consent; the look is optional.
struct SharedProfile {
    std::string name;
    std::string description;
    // Absent when the file was written without the look; the preview then fills in defaults.
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::string kind;
    std::int32_t priority = 0;
    std::vector<Game> games;
    std::vector<MeasureRef> measures;
    std::vector<ProgramRule> programs;
    AutoMode auto_mode = AutoMode::ask;
    bool restore_on_exit = true;
    bool restart_programs = true;
};

// The keys must match those shared_profile_json writes. Only icon and color may be missing, and
// since read_json refuses unknown keys, a field added on one side alone makes the app's own files
// unreadable.
template <class Self, class F> void shared_fields(Self& s, F&& field) {
    field("name", s.name, Need::required);
    field("description", s.description, Need::required);
    field("icon", s.icon);
    field("color", s.color);
    field("kind", s.kind, Need::required);
    field("priority", s.priority, Need::required);
    field("games", s.games, Need::required);
    field("measures", s.measures, Need::required);
    field("programs", s.programs, Need::required);
    field("auto", s.auto_mode, Need::required);
    field("restoreOnExit", s.restore_on_exit, Need::required);
    field("restartPrograms", s.restart_programs, Need::required);
}

// Reads into a local first, so out keeps its old content when a field is missing or wrong.
Result<void> read_json(const Value& value, SharedProfile& out) {
    SharedProfile s;
    TRY(base::json::read_record(value, {.name = "SharedProfile", .unknown = base::json::UnknownKeys::refuse},
                                [&](auto& f) { shared_fields(s, f); }));
    out = std::move(s);
    return {};
}

struct SharedFile {
    std::string format;
    std::int32_t version = 0;
    std::vector<SharedProfile> profiles;
};

// Checks structure only; preview_share_file judges the format and version values. A file with
// extra keys is therefore refused here, before its version is looked at.
Result<SharedFile> parse_shared_file(std::string_view text) {
    SharedFile file;
    auto value = TRY(base::json::parse(text));
    TRY(base::json::read_record(value, {.name = "SharedFile", .unknown = base::json::UnknownKeys::refuse},
                                [&](auto& f) {
                                    f("format", file.format, Need::required);
                                    f("version", file.version, Need::required);
                                    f("profiles", file.profiles, Need::required);
                                }));
    return file;
}

// Picks the fields by hand, so the id and times of the profile stay out of the file.
Value shared_profile_json(const Profile& p, bool with_look) {
    Value o = Value::object();
    o["name"] = p.name;
    o["description"] = p.description;
    if (with_look) {
        o["icon"] = p.icon;
        o["color"] = p.color;
    }
    o["kind"] = p.kind;
    o["priority"] = std::int64_t{p.priority};
    o["games"] = base::json::write_json(p.games);
    o["measures"] = base::json::write_json(p.measures);
    o["programs"] = base::json::write_json(p.programs);
    o["auto"] = write_json(p.auto_mode);
    o["restoreOnExit"] = p.restore_on_exit;
    o["restartPrograms"] = p.restart_programs;
    return o;
}

std::unexpected<base::CoreError> fail_message(std::string text) {
    return base::fail(base::message_error(text));
}

// Returns the first match, ignoring case, as a pointer into the given vector. It is valid only
// while that vector lives and is not changed.
const Profile* find_by_name(const std::vector<Profile>& profiles, std::string_view name) {
    auto lower = base::to_lower(name);
    auto it = std::ranges::find_if(profiles, [&](const Profile& p) { return base::to_lower(p.name) == lower; });
    return it == profiles.end() ? nullptr : &*it;
}

} // namespace

Value write_json(const ImportPreview& p) {
    Value o = Value::object();
    o["profile"] = write_json(p.profile);
    o["existing"] = base::json::write_json(p.existing);
    o["identical"] = p.identical;
    o["warnings"] = base::json::write_json(p.warnings);
    return o;
}

Value write_json(const ImportReview& r) {
    Value o = Value::object();
    o["content"] = r.content;
    o["previews"] = base::json::write_json(r.previews);
    return o;
}

// Anything but the three exact strings, including other JSON types, is an error and leaves out
// untouched.
Result<void> read_json(const Value& value, Conflict& out) {
    if (value == "skip")
        out = Conflict::skip;
    else if (value == "replace")
        out = Conflict::replace;
    else if (value == "copy")
        out = Conflict::copy;
    else
        return base::fail(base::json::json_error(
            fmt::format("unknown variant {}, expected one of `skip`, `replace`, `copy`", base::json::describe(value))));
    return {};
}

Result<std::string> write_share_file(const std::vector<Profile>& profiles, bool with_look) {
    // An empty list is refused here because the preview demands at least one profile.
    if (profiles.empty())
        return fail_message("Es ist kein Profil ausgewählt.");
    Value list = Value::array();
    for (const auto& p : profiles)
        list.push_back(shared_profile_json(p, with_look));
    Value file = Value::object();
    file["format"] = std::string(kShareFileExtension);
    file["version"] = 1;
    file["profiles"] = std::move(list);
    return base::json::write_pretty(file);
}

Result<std::vector<ImportPreview>> preview_share_file(store::Database& db, std::string_view text) {
    // Checked before parsing, so an oversized text costs no parsing work. Exactly 1048576 bytes
    // still pass.
    if (text.size() > kShareFileMaxBytes)
        return fail_message("Die Datei ist größer als 1 MB und wird nicht gelesen.");
    // Editors may put a UTF-8 byte order mark in front, which is not part of the JSON grammar.
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    auto file = parse_shared_file(text);
    if (!file)
        return fail_message(fmt::format("Die Datei ist kein gültiges Pelvaro-Profil ({}).",
                                        base::core_error_source(file.error()).value_or("")));
    if (file->format != kShareFileExtension)
        return fail_message("Die Datei ist kein Pelvaro-Profil.");
    if (file->version != 1)
        return fail_message(fmt::format("Formatversion {} wird nicht unterstützt.", file->version));
    if (file->profiles.empty() || file->profiles.size() > 100)
        return fail_message("Die Datei muss 1 bis 100 Profile enthalten.");
    // Loaded once and left unchanged through the loop, because existing points into it.
    auto stored = TRY(load_profiles(db));

    std::vector<ImportPreview> previews;
    for (auto& shared : file->profiles) {
        ImportPreview preview;
        // A shared file cannot switch on automatic activation: the mode drops to asking, with a
        // warning. This comes before the profile is built, so the comparison below sees the
        // lowered mode too.
        if (shared.auto_mode == AutoMode::auto_) {
            shared.auto_mode = AutoMode::ask;
            preview.warnings.push_back("Automatische Aktivierung wurde auf „Nachfragen“ gesetzt.");
        }
        // Trimmed before the lookup, so " Racing " is matched with a stored "racing".
        auto name = std::string(base::trim(shared.name));
        const Profile* existing = find_by_name(stored, name);

        Profile& p = preview.profile;
        p.name = name;
        p.description = shared.description;
        p.icon = shared.icon.value_or("gamepad");
        p.color = shared.color.value_or("#8B5CF6");
        p.kind = shared.kind;
        p.priority = shared.priority;
        p.games = shared.games;
        p.measures = shared.measures;
        p.programs = shared.programs;
        p.auto_mode = shared.auto_mode;
        p.restore_on_exit = shared.restore_on_exit;
        p.restart_programs = shared.restart_programs;
        // One invalid profile fails the whole file; there are no partial previews.
        if (auto valid = validate_profile(p); !valid)
            return fail_message(fmt::format("Profil „{}“: {}", p.name, base::format_core_error(valid.error())));

        // Warns only for rules that close a program the catalogue does not know; "wsl" is exempt
        // by name.
        for (const auto& rule : p.programs)
            if (rule.behavior == Behavior::close && rule.exe != "wsl" && system::known_program(rule.exe) == nullptr)
                preview.warnings.push_back(fmt::format("Schließt das unbekannte Programm {}.", rule.exe));
        // Disabled measures and ids missing from the catalogue give no warning.
        for (const auto& ref : p.measures)
            if (const auto* m = system::find_measure(ref.id); ref.enabled && m != nullptr && m->admin)
                preview.warnings.push_back(fmt::format("Maßnahme „{}“ braucht beim Aktivieren Adminrechte.", ref.id));

        // Needs equal fingerprints and also the same games in the same order by name and exe. Two
        // profiles that list the same games in a different order are not identical.
        preview.identical = existing != nullptr && compute_fingerprint(*existing) == compute_fingerprint(p) &&
                            existing->games.size() == p.games.size() && same_games(existing->games, p.games);
        if (existing != nullptr)
            preview.existing = existing->id;
        previews.push_back(std::move(preview));
    }
    return previews;
}

// The choices belong to the profiles by position, so their number must match, skipped ones
// included. Parsing the text again means every check of the preview also holds for what is stored.
Result<std::vector<Profile>> import_share_file(store::Database& db, std::string_view text,
                                               const std::vector<Conflict>& choices) {
    auto previews = TRY(preview_share_file(db, text));
    if (previews.size() != choices.size())
        return fail_message("Für jedes Profil muss eine Entscheidung vorliegen.");
    std::vector<Profile> imported;
    for (std::size_t i = 0; i < previews.size(); ++i) {
        if (choices[i] == Conflict::skip)
            continue;
        Profile profile = previews[i].profile;
        // Reloaded for each profile so that names stored earlier in this loop count. If a file
        // holds "Race" twice, both with copy and none stored yet, the first stays "Race" and the
        // second becomes "Race (Import)".
        auto stored = TRY(load_profiles(db));
        if (const auto* existing = find_by_name(stored, profile.name)) {
            // The choice matters only when the name is taken. Replace takes over the id and
            // creation time of the stored profile; copy picks a free name.
            if (choices[i] == Conflict::replace) {
                profile.id = existing->id;
                profile.created_at = existing->created_at;
            } else {
                profile.name = unique_profile_name(stored, profile.name, "Import");
            }
        }
        imported.push_back(TRY(store_profile(db, std::move(profile), false)));
    }
    return imported;
}

// The id is cleared so that the copy does not carry the source's, and automatic activation drops
// to asking, as on import. A copy of "Race" is named "Race (Kopie)", the next one "Race (Kopie
// 2)".
Result<Profile> copy_profile(store::Database& db, std::string_view id) {
    auto profile = TRY(get_profile(db, id));
    auto stored = TRY(load_profiles(db));
    profile.name = unique_profile_name(stored, profile.name, "Kopie");
    profile.id.clear();
    if (profile.auto_mode == AutoMode::auto_)
        profile.auto_mode = AutoMode::ask;
    return store_profile(db, std::move(profile), false);
}

// The taken names must already be lower-cased, as only the candidate is converted here. The loop
// ends because each number gives a new candidate and the list is finite.
std::string next_free_name(const std::vector<std::string>& taken_lower, std::string_view base, std::string_view label) {
    for (int n = 1;; ++n) {
        auto candidate = n == 1 ? fmt::format("{} ({})", base, label) : fmt::format("{} ({} {})", base, label, n);
        if (std::ranges::find(taken_lower, base::to_lower(candidate)) == taken_lower.end())
            return candidate;
    }
}

std::string unique_profile_name(const std::vector<Profile>& stored, std::string_view name, std::string_view label) {
    std::vector<std::string> taken;
    for (const auto& p : stored)
        taken.push_back(base::to_lower(p.name));
    // the first 45 characters leave room for the label and a number within the 60 allowed
    std::size_t cut = 0, count = 0;
    // The lead byte gives the length of each UTF-8 character, so the cut does not split one: 0xC3
    // shifted right by 5 is 6, hence two bytes. Stray bytes count as one. With the label "Import",
    // 45 characters plus 10 for the label leave room for a number of up to five digits within 60.
    while (cut < name.size() && count < 45) {
        auto c = static_cast<unsigned char>(name[cut]);
        cut += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        ++count;
    }
    // A name ending in an incomplete character can push cut past its end, so it is clamped.
    return next_free_name(taken, name.substr(0, std::min(cut, name.size())), label);
}

// Order matters, and fields other than name and exe are ignored.
bool same_games(const std::vector<Game>& a, const std::vector<Game>& b) {
    return std::ranges::equal(a, b, [](const Game& x, const Game& y) { return x.name == y.name && x.exe == y.exe; });
}

} // namespace pelvaro::engine
