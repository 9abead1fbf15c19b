#pragma once

#include "core/base/core_error.hpp"
#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::system {

// Registry failures reach the user as file errors with the system's text.
base::CoreError registry_error(const platform::OsError& error);

// Failures of services, power management and the desktop are Windows errors.
base::CoreError windows_error(const platform::OsError& error);

} // namespace pelvaro::system
