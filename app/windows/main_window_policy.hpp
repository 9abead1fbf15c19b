#pragma once

#include <string_view>

#include "app/ports/app_handle.hpp"

namespace pelvaro::app {

// The close and minimise policy of the main window; every other window keeps the shell's default.
// A close with closeToTray only hides; without it the program ends unless a profile is active, in
// which case the page asks first ("confirm-quit"). Minimising hides with minimizeToTray.
WindowEventAnswer on_main_window_event(AppHandle& handle, std::string_view label, const WindowEvent& event);

} // namespace pelvaro::app
