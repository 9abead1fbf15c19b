#pragma once

#include "core/base/core_error.hpp"
#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::system {

// A failure of a file-like thing (a pipe, a program to start) as a file error with the system's text.
base::CoreError os_io_error(const platform::OsError& error);

// Registry failures reach the user as file errors too.
inline base::CoreError registry_error(const platform::OsError& error) {
    return os_io_error(error);
}

// Failures of services, power management and the desktop are Windows errors.
base::CoreError windows_error(const platform::OsError& error);

} // namespace pelvaro::system
