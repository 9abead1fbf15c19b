// A theme file from any bytes, imported into a database: a theme that imports is written as a file
// that imports to the same name and colours, and what is stored loads back as imported. The theme a
// command sends is read, written and read again to the same theme.

#include <algorithm>

#include "core/store/themes.hpp"
#include "tests/fuzz/fuzz_database.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

store::Database& database() {
    static auto db = fuzz::memory_database();
    return *db;
}

void require_stored(store::Database& db, const store::Theme& theme) {
    auto themes = store::load_themes(db);
    require(themes.has_value(), "the stored themes do not load");
    require(std::ranges::count(*themes, theme) == 1, "an imported theme loads as another");
}

void check_file(std::string_view text) {
    auto& db = database();
    auto theme = store::import_theme_file(db, text);
    if (!theme) {
        fuzz::require_readable(theme.error());
        return;
    }
    require_stored(db, *theme);
    auto file = store::theme_file_text(*theme);
    require(file.has_value(), "an imported theme cannot be written");
    auto again = store::import_theme_file(db, *file);
    require(again.has_value(), "a written theme file does not import");
    require(again->name == theme->name && again->colors == theme->colors, "a written theme file imports as another");
    require(again->id != theme->id, "a second import took the first one's id");
    require_stored(db, *again);
    // the database holds nothing between inputs
    require(store::remove_theme(db, theme->id).has_value() && store::remove_theme(db, again->id).has_value(),
            "an imported theme cannot be removed");
}

void check_command(std::string_view text) {
    auto value = base::json::parse(text);
    if (!value)
        return;
    auto theme = store::theme_from_json(*value);
    if (!theme) {
        fuzz::require_readable(theme.error());
        return;
    }
    auto again = store::theme_from_json(store::write_json(*theme));
    require(again.has_value() && *again == *theme, "a written theme reads back as another");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = fuzz::as_text(data, size);
    check_file(text);
    check_command(text);
    return 0;
}
