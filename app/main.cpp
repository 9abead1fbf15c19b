/*
 * Starts the program with the GTK shell and returns the exit code of run_app.
 */
#include <memory>

#include "app/compose/run_app.hpp"
#include "app/config/app_context.hpp"
#include "app/shell/gtk/gtk_shell.hpp"
#include "app/shell/gtk/process_self_info.hpp"

namespace pelvaro::app {

int program_entry(int argc, char** argv) {
    ProcessSelfInfo self(argc, argv);
    GtkShell shell(self);
    // The context is generated inside the callback, so a failure reaches run_app as an error.
    return run_app(self, shell, []() -> Result<std::shared_ptr<const AppContext>> {
        return std::make_shared<const AppContext>(TRY(generate_app_context()));
    });
}

} // namespace pelvaro::app

int main(int argc, char** argv) {
    return pelvaro::app::program_entry(argc, argv);
}
