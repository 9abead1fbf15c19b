#pragma once

#include <string_view>

#include "app/ports/app_handle.hpp"

namespace pelvaro::app {

// One desktop notification; a failure to show it is dropped.
void show_notification(AppHandle& handle, std::string_view title, std::string_view body);

} // namespace pelvaro::app
