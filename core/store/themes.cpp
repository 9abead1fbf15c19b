/*
 * Stores the user's own themes in the table `themes` and converts them to and from JSON and theme
 * files. New themes, edits and imported files all pass through store_theme, which trims, validates
 * and upserts. Reading from JSON or from the table checks the shape but not the names or colours.
 * Removing a theme also touches the settings record, so that it does not keep naming a deleted
 * theme.
 */
#include "core/store/themes.hpp"

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/base/uuid.hpp"
#include "core/store/overlay.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::store {
namespace {

template <class Self, class F> void theme_fields(Self& t, F&& field) {
    field("id", t.id);
    field("name", t.name, base::json::Need::required);
    field("colors", t.colors, base::json::Need::required);
}

} // namespace

Result<void> validate_theme(const Theme& theme) {
    // The name is trimmed just for the count, so one made of blanks has length 0 and is refused.
    // The theme itself is not changed here.
    auto length = base::scalar_count(base::trim(theme.name));
    if (length < 1 || length > 60)
        return base::fail(base::message_error("Der Name muss 1 bis 60 Zeichen lang sein."));
    if (theme.colors.size() != kThemeColorKeys.size())
        return base::fail(base::message_error("Das Design enthält nicht genau die elf erwarteten Farben."));
    // Together with the size check this proves the exact set of keys: eleven entries with "foo" in
    // place of "hover" pass the count and fail here.
    for (auto key : kThemeColorKeys) {
        auto it = theme.colors.find(std::string(key));
        if (it == theme.colors.end() || !is_hex_color(it->second))
            return base::fail(
                base::message_error(fmt::format("Die Farbe „{}“ fehlt oder ist kein HEX-Wert wie #8B5CF6.", key)));
    }
    return {};
}

// An empty id creates a theme and a given one overwrites the row with that id. Callers should go
// on with the returned copy, as it carries the new id and the trimmed name.
Result<Theme> store_theme(Database& db, Theme theme) {
    theme.name = std::string(base::trim(theme.name));
    TRY(validate_theme(theme));
    if (theme.id.empty())
        theme.id = "custom-" + base::new_uuid_v4();

    auto colors = base::json::write_compact(base::json::write_json(theme.colors));
    auto lock = db.lock();
    // Declared after the lock and so destroyed before it: the statement is reset while the lock is
    // still held.
    auto stmt = TRY(lock->prepare(
        "INSERT INTO themes VALUES(?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE SET name=?2,colors=?3,updated_at=?4"));
    TRY(stmt.bind(1, std::string_view(theme.id)));
    TRY(stmt.bind(2, std::string_view(theme.name)));
    TRY(stmt.bind(3, std::string_view(colors)));
    TRY(stmt.bind(4, std::string_view(base::now_rfc3339(db.clock()))));
    TRY(stmt.run());
    return theme;
}

// The inner block gives up the lock before load_settings and store_settings take it themselves. An
// id without a row is no error, and the settings are still checked for it.
Result<void> remove_theme(Database& db, std::string_view id) {
    {
        auto lock = db.lock();
        auto stmt = TRY(lock->prepare("DELETE FROM themes WHERE id=?1"));
        TRY(stmt.bind(1, id));
        TRY(stmt.run());
    }
    Settings settings = load_settings(db);
    if (settings.theme == id) {
        settings.theme = std::string(kDefaultThemeId);
        TRY(store_settings(db, settings));
    }
    return {};
}

Result<std::vector<Theme>> load_themes(Database& db) {
    auto lock = db.lock();
    // NOCASE folds ASCII letters alone, so a name starting with "Ä" sorts after "zebra".
    auto stmt = TRY(lock->prepare("SELECT id,name,colors FROM themes ORDER BY name COLLATE NOCASE"));
    std::vector<Theme> themes;
    // One row with unreadable colours ends the whole load with an error instead of being left out.
    while (TRY(stmt.step())) {
        Theme theme{.id = TRY(stmt.column_text(0)), .name = TRY(stmt.column_text(1)), .colors = {}};
        auto colors = TRY(base::json::parse(TRY(stmt.column_text(2))));
        TRY(base::json::read_json(colors, theme.colors));
        themes.push_back(std::move(theme));
    }
    return themes;
}

Result<Theme> theme_from_json(const base::json::Value& value) {
    Theme theme;
    TRY(base::json::read_record(value, {.name = "Theme"}, [&](auto& field) { theme_fields(theme, field); }));
    return theme;
}

base::json::Value write_json(const Theme& theme) {
    return base::json::write_record([&](auto& field) { theme_fields(theme, field); });
}

Result<std::string> theme_file_text(const Theme& theme) {
    TRY(validate_theme(theme));
    // members in key order
    base::json::Value file = base::json::Value::object();
    file["colors"] = base::json::write_json(theme.colors);
    file["format"] = std::string(kThemeFileExtension);
    file["name"] = theme.name;
    file["version"] = 1u;
    return base::json::write_pretty(file);
}

Result<Theme> import_theme_file(Database& db, std::string_view text) {
    auto file = TRY(base::json::parse(text));
    // A missing member and a root that is not an object both give null, so a file holding just []
    // ends in the message about the wrong kind of file.
    auto member = [&](std::string_view key) -> base::json::Value {
        if (!file.is_object())
            return nullptr;
        auto it = file.find(std::string(key));
        return it == file.end() ? base::json::Value(nullptr) : *it;
    };
    auto format = member("format");
    auto version = member("version");
    // The order matters: each typed read comes after the test that the value has that type.
    bool is_theme_file = format.is_string() && format.get<std::string>() == kThemeFileExtension &&
                         base::json::number_kind(version) == base::json::NumberKind::non_negative &&
                         version.get<std::uint64_t>() == 1;
    if (!is_theme_file)
        return base::fail(base::message_error("Die Datei ist kein Pelvaro-Design."));

    // The id stays empty even if the file has one, so store_theme makes a new one and importing
    // the same file twice gives two themes.
    Theme theme;
    if (auto r = base::json::read_json(member("name"), theme.name); !r)
        return base::fail(base::json::detail::with_context("name", std::move(r).error()));
    if (auto r = base::json::read_json(member("colors"), theme.colors); !r)
        return base::fail(base::json::detail::with_context("colors", std::move(r).error()));
    return store_theme(db, std::move(theme));
}

} // namespace pelvaro::store
