/*
 * Words the start-error text, the CoreError overload formatting its error and passing it to the
 * text one, and ends the event loop on request.
 */
#include "app/state/start_error.hpp"

#include <fmt/format.h>

namespace pelvaro::app {

std::string format_start_error(std::string_view error_text) {
    return fmt::format("Pelvaro konnte nicht starten.\n\n{}", error_text);
}

std::string format_start_error(const base::CoreError& error) {
    return format_start_error(base::format_core_error(error));
}

void quit_app(AppHandle& handle) {
    handle.event_loop().exit(kExitNormal);
}

} // namespace pelvaro::app
