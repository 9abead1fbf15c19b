#include "app/ports/main_window.hpp"

namespace pelvaro::app {

void show_main_window(AppHandle& handle) {
    auto& windows = handle.windows();
    if (!windows.exists(kMainWindow))
        return;
    // Nothing useful can be done about a window that will not come up; the next try may work.
    (void)windows.show(kMainWindow);
    (void)windows.unminimize(kMainWindow);
    (void)windows.focus(kMainWindow);
}

} // namespace pelvaro::app
