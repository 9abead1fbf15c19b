/*
 * Passes a notification on to the desktop and discards the result.
 */
#include "app/windows/notifications.hpp"

namespace pelvaro::app {

void show_notification(AppHandle& handle, std::string_view title, std::string_view body) {
    (void)handle.notify().show(title, body);
}

} // namespace pelvaro::app
