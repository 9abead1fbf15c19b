#pragma once

#include <string_view>

#include "app/ports/app_handle.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kMainWindow = "main";

// Shows, un-minimises and focuses the main window; each failure is ignored.
void show_main_window(AppHandle& handle);

} // namespace pelvaro::app
