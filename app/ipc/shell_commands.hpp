#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/config/app_context.hpp"
#include "app/ports/app_handle.hpp"
#include "app/ports/ipc_call.hpp"
#include "core/base/json.hpp"

namespace pelvaro::app {

// Commands of the shell itself ("plugin:window|close") rather than of the program.
bool is_shell_command(std::string_view name);

// Why a window may not call a shell command.
std::string shell_command_refused_text(std::string_view label, std::string_view name);

// Carries out one shell command for the window with this label, after checking it against the
// capability, and answers it once. Subscriptions are only acknowledged: each page keeps its own
// listeners and the shell delivers to them. Events a page emits go nowhere, so no page can pose as
// the program. Window operations act on the calling window only.
void route_shell_command(std::string_view label, std::string_view name, const base::json::Value& arguments,
                         AppHandle& handle, std::unique_ptr<Responder> responder,
                         const Capability& capability = builtin_capability());

} // namespace pelvaro::app
