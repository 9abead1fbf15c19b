/*
 * Reads, writes and checks profiles, and decides whether a consent to automatic activation still
 * holds. Shared field lists drive both directions of the JSON for most records, while program
 * rules are handled by hand. Reading checks shape and words only; lengths, limits and duplicates
 * are the work of validate_profile, which a caller must run separately. The fingerprint is built
 * from the JSON written here, so a change to how measures or programs are written also changes
 * fingerprints and ends stored consents.
 */
#include "core/engine/profile.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/system/measures/measure_catalogue.hpp"

namespace pelvaro::engine {
namespace {

using base::json::Need;
using base::json::Value;

// One list serves reading and writing: Self is a mutable Game for the reader and a const one for
// the writer. A field added here appears in both.
template <class Self, class F> void game_fields(Self& g, F&& field) {
    field("name", g.name, Need::required);
    field("exe", g.exe, Need::required);
}

template <class Self, class F> void measure_ref_fields(Self& m, F&& field) {
    field("id", m.id, Need::required);
    field("enabled", m.enabled, Need::required);
}

template <class Self, class F> void profile_fields(Self& p, F&& field) {
    field("id", p.id);
    field("name", p.name, Need::required);
    field("description", p.description);
    field("icon", p.icon, Need::required);
    field("color", p.color, Need::required);
    field("kind", p.kind, Need::required);
    field("priority", p.priority);
    field("games", p.games);
    field("measures", p.measures);
    field("programs", p.programs);
    // The JSON key is auto, which C++ reserves, hence the different member name.
    field("auto", p.auto_mode);
    field("autoConsent", p.auto_consent);
    field("restoreOnExit", p.restore_on_exit);
    field("restartPrograms", p.restart_programs);
    field("createdAt", p.created_at);
    field("updatedAt", p.updated_at);
}

// Each enum value needs a row here, because behavior_word uses the found row directly. The words
// are part of the stored JSON.
constexpr std::array<std::pair<Behavior, std::string_view>, 4> kBehaviors{{{Behavior::start, "start"},
                                                                           {Behavior::close, "close"},
                                                                           {Behavior::keep, "keep"},
                                                                           {Behavior::optional, "optional"}}};
constexpr std::array<std::pair<AutoMode, std::string_view>, 3> kAutoModes{
    {{AutoMode::off, "off"}, {AutoMode::ask, "ask"}, {AutoMode::auto_, "auto"}}};

// Matches the word exactly, including case, so Start is not accepted for start. On failure out
// keeps its value, and the message quotes a shortened form of the text.
template <class E, std::size_t N>
Result<void> read_word(const Value& value, E& out, const std::array<std::pair<E, std::string_view>, N>& words,
                       std::string_view expected) {
    if (!value.is_string())
        return base::json::invalid_type(value, "a string");
    const auto& text = value.get_ref<const std::string&>();
    for (const auto& [e, word] : words)
        if (word == text) {
            out = e;
            return {};
        }
    return base::fail(base::json::json_error(
        fmt::format("unknown variant `{}`, expected one of {}", base::shorten_text(text), expected)));
}

// Games, measure references and program rules refuse unknown keys, so a misspelt key is reported
// instead of being lost. Each reader copies this and sets its own name.
const base::json::RecordRules kStrictRecord{.name = "", .unknown = base::json::UnknownKeys::refuse};

Result<void> fail_message(std::string text) {
    return base::fail(base::message_error(text));
}

// Covers the ranges below 0x20 and from 0x7F to 0x9F. A line feed is allowed, so descriptions can
// have several lines, but a tab is not.
bool is_control(char32_t c) {
    return (c < 0x20 && c != 0x0A) || (c >= 0x7F && c <= 0x9F);
}

// Code points of valid UTF-8 text; invalid bytes count as U+FFFD.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = s[i];
        // The top bits of the first byte give the length: 110 means 2 bytes, 1110 means 3, 11110
        // means 4. Zero marks a byte that can't start a character.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A character cut off by the end of the text is also replaced. Only one byte is skipped,
        // so decoding resumes at the next one.
        if (n == 0 || i + n > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask drops the length bits, and each further byte adds six bits. For ü, bytes C3 BC,
        // that is 0x03 shifted to 0xC0, plus 0x3C, giving 0xFC.
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// A hint is a piece of a path, counted in bytes. The refused characters rule out drive letters and
// environment variables, while a backslash may appear: Tools\bin passes, C:\Tools does not.
bool hint_allowed(std::string_view hint) {
    if (hint.size() < 3 || hint.size() > 80)
        return false;
    if (hint.find_first_of(":%/*") != std::string_view::npos || hint.find("..") != std::string_view::npos)
        return false;
    // Refuses the word anywhere and in any case, so a folder named PowerUsers is turned down too.
    return base::to_lower(hint).find("users") == std::string::npos;
}

} // namespace

std::string_view behavior_word(Behavior behavior) {
    return std::ranges::find(kBehaviors, behavior, &std::pair<Behavior, std::string_view>::first)->second;
}

std::string_view auto_mode_word(AutoMode mode) {
    return std::ranges::find(kAutoModes, mode, &std::pair<AutoMode, std::string_view>::first)->second;
}

Result<void> read_json(const Value& value, Behavior& out) {
    return read_word(value, out, kBehaviors, "`start`, `close`, `keep`, `optional`");
}

Result<void> read_json(const Value& value, AutoMode& out) {
    return read_word(value, out, kAutoModes, "`off`, `ask`, `auto`");
}

// Fills a local object and moves it out at the end, so a failed read leaves out as it was. The
// other record readers do the same.
Result<void> read_json(const Value& value, Game& out) {
    Game game;
    auto rules = kStrictRecord;
    rules.name = "Game";
    TRY(base::json::read_record(value, rules, [&](auto& f) { game_fields(game, f); }));
    out = std::move(game);
    return {};
}

Result<void> read_json(const Value& value, MeasureRef& out) {
    MeasureRef ref;
    auto rules = kStrictRecord;
    rules.name = "MeasureRef";
    TRY(base::json::read_record(value, rules, [&](auto& f) { measure_ref_fields(ref, f); }));
    out = std::move(ref);
    return {};
}

// Spelled out rather than shared with the writer, because the writer leaves out an absent hint.
// Keys added here must be added there as well.
Result<void> read_json(const Value& value, ProgramRule& out) {
    ProgramRule rule;
    auto rules = kStrictRecord;
    rules.name = "ProgramRule";
    TRY(base::json::read_record(value, rules, [&](auto& f) {
        f("name", rule.name, Need::required);
        f("exe", rule.exe, Need::required);
        f("hint", rule.hint);
        f("behavior", rule.behavior, Need::required);
    }));
    out = std::move(rule);
    return {};
}

// Doesn't use kStrictRecord, so unknown keys at this level follow the default of RecordRules.
Result<void> read_json(const Value& value, Profile& out) {
    Profile profile;
    TRY(base::json::read_record(value, {.name = "Profile"}, [&](auto& f) { profile_fields(profile, f); }));
    out = std::move(profile);
    return {};
}

Result<Profile> profile_from_json(const Value& value) {
    Profile profile;
    TRY(read_json(value, profile));
    return profile;
}

// Returns the parser's error or the reader's error unchanged; a success doesn't mean that
// validate_profile would accept the profile.
Result<Profile> profile_from_text(std::string_view text) {
    return profile_from_json(TRY(base::json::parse(text)));
}

Value write_json(const Game& game) {
    return base::json::write_record([&](auto& f) { game_fields(game, f); });
}

Value write_json(const MeasureRef& ref) {
    return base::json::write_record([&](auto& f) { measure_ref_fields(ref, f); });
}

Value write_json(const ProgramRule& rule) {
    Value object = Value::object();
    object["name"] = rule.name;
    object["exe"] = rule.exe;
    // An absent hint writes no key at all. This text goes into the fingerprint, so writing null
    // instead would alter it.
    if (rule.hint)
        object["hint"] = *rule.hint;
    object["behavior"] = std::string(behavior_word(rule.behavior));
    return object;
}

Value write_json(Behavior behavior) {
    return std::string(behavior_word(behavior));
}
Value write_json(AutoMode mode) {
    return std::string(auto_mode_word(mode));
}

Value write_json(const Profile& profile) {
    return base::json::write_record([&](auto& f) { profile_fields(profile, f); });
}

std::string profile_text(const Profile& profile) {
    return base::json::write_compact(write_json(profile));
}

// Counts code points, not bytes, so ü counts as one character. Both limits are inclusive, and a
// minimum of 0 lets an empty text pass.
Result<void> check_text_field(std::string_view label, std::string_view text, std::size_t min, std::size_t max) {
    auto points = code_points(text);
    bool ok = points.size() >= min && points.size() <= max && std::ranges::none_of(points, is_control);
    if (!ok)
        return fail_message(fmt::format("{} muss {} bis {} Zeichen lang sein und darf keine Steuerzeichen enthalten.",
                                        label, min, max));
    return {};
}

// Wants a bare file name. The minimum of 5 bytes fits one character plus the ending, as in a.exe.
// Unlike check_text_field it refuses a line feed too, and it measures bytes, so umlauts use up
// more of the 120.
Result<void> check_exe_name(std::string_view exe) {
    bool ok = exe.size() >= 5 && exe.size() <= 120 && base::to_lower(exe).ends_with(".exe") &&
              std::ranges::none_of(code_points(exe), [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }) &&
              exe.find_first_of("\\/:*?\"<>|%") == std::string_view::npos;
    if (!ok)
        return fail_message(fmt::format("„{}“ ist kein Programmname wie spiel.exe (ohne Pfad).", exe));
    return {};
}

// Stops at the first problem and returns its message for the user. The profile isn't changed: the
// name is trimmed for the check only, so a name of blanks fails with length 0.
Result<void> validate_profile(const Profile& p) {
    TRY(check_text_field("Der Name", base::trim(p.name), 1, 60));
    TRY(check_text_field("Die Beschreibung", p.description, 0, 1000));
    if (std::ranges::find(PROFILE_ICONS, p.icon) == PROFILE_ICONS.end())
        return fail_message("Unbekanntes Symbol.");
    if (std::ranges::find(PROFILE_KINDS, p.kind) == PROFILE_KINDS.end())
        return fail_message("Unbekannter Profiltyp.");
    // The length is tested first, which keeps the access to the first character and the range
    // after it valid for an empty text.
    bool color =
        p.color.size() == 7 && p.color[0] == '#' && std::all_of(p.color.begin() + 1, p.color.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    if (!color)
        return fail_message("Die Profilfarbe muss ein HEX-Wert wie #8B5CF6 sein.");
    if (p.priority < -100 || p.priority > 100)
        return fail_message("Die Priorität muss zwischen -100 und 100 liegen.");
    // Checked before the loops, so their work stays bounded.
    if (p.games.size() > 50 || p.programs.size() > 100 || p.measures.size() > 200)
        return fail_message("Das Profil enthält zu viele Einträge.");

    // Compared in lower case, so Spiel.exe and spiel.exe count as the same game. This applies
    // within one profile; two profiles may share an exe.
    std::set<std::string> games;
    for (const auto& game : p.games) {
        TRY(check_text_field("Der Spielname", game.name, 1, 80));
        TRY(check_exe_name(game.exe));
        if (!games.insert(base::to_lower(game.exe)).second)
            return fail_message(fmt::format("{} ist doppelt zugeordnet.", game.exe));
    }
    // Holds views into p, which outlives the set. Ids are compared exactly.
    std::set<std::string_view> measures;
    for (const auto& ref : p.measures) {
        if (system::find_measure(ref.id) == nullptr)
            return fail_message(fmt::format("Unbekannte Maßnahme „{}“.", ref.id));
        if (!measures.insert(ref.id).second)
            return fail_message(fmt::format("Maßnahme „{}“ ist doppelt enthalten.", ref.id));
    }
    // The hint belongs to the key: the same exe may appear twice with different hints, or once
    // with and once without. The exe ignores case, the hint doesn't.
    std::set<std::pair<std::string, std::optional<std::string>>> programs;
    for (const auto& rule : p.programs) {
        TRY(check_text_field("Der Programmname", rule.name, 1, 80));
        // The one name allowed without the .exe ending, and only in lower case, as
        // plan_program_item compares it the same way.
        if (rule.exe == "wsl") {
            if (rule.behavior == Behavior::start)
                return fail_message("WSL kann nur geschlossen oder offen gelassen werden.");
        } else {
            TRY(check_exe_name(rule.exe));
        }
        if (rule.hint && !hint_allowed(*rule.hint))
            return fail_message("Der Pfadhinweis darf weder vollständige Pfade noch Benutzerordner enthalten.");
        if (!programs.emplace(base::to_lower(rule.exe), rule.hint).second)
            return fail_message(fmt::format("{} ist doppelt enthalten.", rule.exe));
    }
    return {};
}

// Covers what activation does: measures, programs and the two restore options. Renaming a profile
// or changing its games or priority leaves the result alone, while reordering its measures changes
// it.
std::string compute_fingerprint(const Profile& profile) {
    std::string text = "[" + base::json::write_compact(base::json::write_json(profile.measures)) + "," +
                       base::json::write_compact(base::json::write_json(profile.programs)) + "," +
                       (profile.restore_on_exit ? "true" : "false") + "," +
                       (profile.restart_programs ? "true" : "false") + "]";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Keeps the first 12 bytes of the digest as 24 hex digits, high half first, so byte 0xA7 gives
    // a7.
    for (int i = 0; i < 12; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

// The consent is the fingerprint at the time it was given. If a measure is switched off later the
// two differ and the consent no longer counts; switching it back on makes it match again. Without
// a stored consent the answer is false.
bool auto_consent_valid(const Profile& profile) {
    return profile.auto_mode == AutoMode::auto_ && profile.auto_consent &&
           *profile.auto_consent == compute_fingerprint(profile);
}

} // namespace pelvaro::engine
