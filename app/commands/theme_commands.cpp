/*
 * Serves the theme commands from the app's database and the window's file dialogs. The handlers
 * pass their named arguments to the store and answer with JSON, or with null where there is
 * nothing to report. Export and import also go through a dialog, so what they do depends on what
 * the user picks there.
 */
#include "app/commands/theme_commands.hpp"

#include <fmt/format.h>

#include "app/files/file_dialogs.hpp"
#include "app/files/file_name.hpp"
#include "app/files/text_file.hpp"
#include "app/state/app.hpp"
#include "core/store/themes.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;
using base::json::write_json;

Result<Value> list_themes(CommandInputs& in) {
    return write_json(TRY(store::load_themes(*in.app().db)));
}

Result<Value> save_theme(CommandInputs& in) {
    return store::write_json(TRY(store::store_theme(*in.app().db, in.arg<store::Theme>("theme"))));
}

Result<Value> export_theme(CommandInputs& in) {
    const auto& theme = in.arg<store::Theme>("theme");
    // Checked before the dialog: a theme that cannot be written asks the user nothing.
    auto text = TRY(store::theme_file_text(theme));
    // The theme's name is free text, so it is sanitized before it becomes the file name the dialog
    // suggests.
    auto file_name = fmt::format("{}.{}", sanitize_file_name(theme.name), store::kThemeFileExtension);
    return Value(
        TRY(pick_save_file(in.handle(), file_name, store::kThemeFileFilterName, store::kThemeFileExtension, text)));
}

Result<Value> import_theme(CommandInputs& in) {
    auto path = pick_open_file(in.handle(), store::kThemeFileFilterName, store::kThemeFileExtension);
    // No path means that no file was chosen. That is answered with null, not with an error, and
    // the database stays untouched.
    if (!path)
        return Value(nullptr);
    // The size limit applies while reading, and a failed read returns before the store sees any
    // text.
    auto text = TRY(read_text_file(*path, store::kThemeFileMaxBytes));
    return store::write_json(TRY(store::import_theme_file(*in.app().db, text)));
}

Result<Value> delete_theme(CommandInputs& in) {
    TRY(store::remove_theme(*in.app().db, in.arg<std::string>("id")));
    return Value(nullptr);
}

} // namespace

void add_theme_commands(CommandBodies& bodies) {
    bodies.set("list_themes", list_themes)
        .set("save_theme", save_theme)
        .set("export_theme", export_theme)
        .set("import_theme", import_theme)
        .set("delete_theme", delete_theme);
}

} // namespace pelvaro::app
