/*
 * Lists, exports and clears the log kept in the database, and passes a failed query or clearing
 * back to the page.
 */
#include "app/commands/log_commands.hpp"

#include "app/files/file_dialogs.hpp"
#include "app/state/app.hpp"
#include "core/store/log.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;
using base::json::write_json;

constexpr std::string_view kLogFilterName = "Text";
constexpr std::string_view kLogExtension = "txt";

Result<Value> list_log(CommandInputs& in) {
    return write_json(TRY(store::query_log(*in.app().db, in.arg<std::optional<std::string>>("level"),
                                           in.arg<std::string>("search"), store::kLogListLimit)));
}

Result<Value> export_log(CommandInputs& in) {
    // The export takes no level or search text from the page, so a filter set there does not
    // narrow the file; it also has its own row limit.
    auto rows = TRY(store::query_log(*in.app().db, std::nullopt, "", store::kLogExportLimit));
    // The rows are read before this call, so a failed query ends the command without a dialog.
    return Value(TRY(pick_save_file(in.handle(), store::kLogExportFileName, kLogFilterName, kLogExtension,
                                    store::collect_log_rows(rows))));
}

Result<Value> clear_log(CommandInputs& in) {
    TRY(store::clear_log_entries(*in.app().db));
    return Value(nullptr);
}

} // namespace

void add_log_commands(CommandBodies& bodies) {
    bodies.set("list_log", list_log).set("export_log", export_log).set("clear_log", clear_log);
}

} // namespace pelvaro::app
