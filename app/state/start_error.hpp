#pragma once

#include <string>
#include <string_view>

#include "app/ports/app_handle.hpp"
#include "core/base/core_error.hpp"

namespace pelvaro::app {

// Exit codes of the program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartFailed = 1;        // after the start-error box
inline constexpr int kExitUpdatedStartFailed = 4; // no box: the supervisor rolls back
inline constexpr int kExitFatal = 101;            // configuration or a fatal start-up step; stderr only

// "Pelvaro konnte nicht starten.\n\n{error}"
std::string format_start_error(std::string_view error_text);
std::string format_start_error(const base::CoreError& error);

// The body of quit_app: the event loop ends with kExitNormal.
void quit_app(AppHandle& handle);

} // namespace pelvaro::app
