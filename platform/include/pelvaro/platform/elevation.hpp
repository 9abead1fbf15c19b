#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// The environment variable that marks a process started elevated.
inline constexpr const char* kElevationMarker = "VOKT_ELEVATED";

// Whether this process runs with administrator rights.
bool process_is_elevated();

class Elevation {
public:
    virtual ~Elevation() = default;
    // Asks for administrator rights and starts the program with the given arguments; returns
    // after the user's answer. A declined prompt fails with cancelled. The child is not reaped.
    virtual OsResult<pid_t> spawn_elevated(std::string_view program, const std::vector<std::string>& arguments) = 0;
};

} // namespace pelvaro::platform
