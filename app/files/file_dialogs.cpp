/*
 * Shows the open and save dialogs through the application handle and turns the answer into a path
 * to read or a finished write. Both calls hand on the result only once the dialog has returned its
 * choice.
 */
#include "app/files/file_dialogs.hpp"

#include "core/base/file_bytes.hpp"

namespace pelvaro::app {

std::optional<std::filesystem::path> pick_open_file(AppHandle& handle, std::string_view filter_name,
                                                    std::string_view extension) {
    auto choice = handle.dialogs().open_file(FileFilter{std::string(filter_name), std::string(extension)});
    // A choice that is not local looks the same to the caller as a cancelled dialog;
    // pick_save_file reports it as an error instead.
    if (choice.kind != DialogChoice::Kind::chosen)
        return std::nullopt;
    return choice.path;
}

Result<bool> pick_save_file(AppHandle& handle, std::string_view default_name, std::string_view filter_name,
                            std::string_view extension, std::string_view bytes) {
    auto choice =
        handle.dialogs().save_file(FileFilter{std::string(filter_name), std::string(extension)}, default_name);
    switch (choice.kind) {
    case DialogChoice::Kind::cancelled:
        return false;
    case DialogChoice::Kind::not_local:
        return base::fail(base::message_error(choice.error));
    case DialogChoice::Kind::chosen:
        break;
    }
    // Only a chosen path gets here, and a failed write returns its error, so true means the write
    // reported success.
    TRY(base::write_chosen_file_bytes(choice.path, bytes, 0666));
    return true;
}

} // namespace pelvaro::app
