#pragma once

#include <string_view>

#include "core/base/result.hpp"
#include "pelvaro/platform/desktop.hpp"

namespace pelvaro::system {

using base::Result;
using platform::MouseParameters;

Result<MouseParameters> read_mouse_parameters();
// Stored in the user profile and announced to every window.
Result<void> write_mouse_parameters(const MouseParameters& parameters);
// Tells every window that a setting changed; waits at most 1000 ms per hung window.
void broadcast_setting_change(std::string_view area);

} // namespace pelvaro::system
