#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::app {

// One filter: its name and one extension without the dot ("Pelvaro-Design", "vokttheme").
struct FileFilter {
    std::string name;
    std::string extension;
};

// What the user did with a file dialog.
struct DialogChoice {
    enum class Kind { chosen, cancelled, not_local };
    Kind kind = Kind::cancelled;
    std::filesystem::path path; // kind chosen
    std::string error;          // kind not_local: the dialog's own text on why it is no local file

    static DialogChoice chosen(std::filesystem::path p) { return {Kind::chosen, std::move(p), {}}; }
    static DialogChoice cancelled() { return {Kind::cancelled, {}, {}}; }
    static DialogChoice not_local(std::string text) { return {Kind::not_local, {}, std::move(text)}; }
};

// A dialog for several files of one filter with several extensions, opening in a folder when one
// is given.
struct OpenFilesRequest {
    std::string filter_name;
    std::vector<std::string> extensions; // without the dot, in the filter's order
    std::optional<std::filesystem::path> start_folder;
};

// Native file dialogs without owner or title; only open_files takes a start folder. Each call blocks the calling worker
// thread until the dialog closes (the dialog itself runs on the main thread); never call it there.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual DialogChoice open_file(const FileFilter& filter) = 0;
    virtual DialogChoice save_file(const FileFilter& filter, std::string_view default_name) = 0;
    // One choice per chosen entry (chosen or not_local), in the dialog's order; none when cancelled.
    virtual std::vector<DialogChoice> open_files(const OpenFilesRequest& request) = 0;
};

} // namespace pelvaro::app
