#pragma once

#include "app/ports/dialogs.hpp"

namespace pelvaro::app {

// GTK's native file choosers, run on the main thread while the calling worker waits.
class GtkDialogs final : public Dialogs {
public:
    DialogChoice open_file(const FileFilter& filter) override;
    DialogChoice save_file(const FileFilter& filter, std::string_view default_name) override;
    std::vector<DialogChoice> open_files(const OpenFilesRequest& request) override;
};

} // namespace pelvaro::app
