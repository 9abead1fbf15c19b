#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

// First threshold, second threshold, acceleration.
using MouseParameters = std::array<std::int32_t, 3>;

// The user's desktop: mouse parameters and the settings-change broadcast to all windows.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual OsResult<MouseParameters> mouse_parameters() = 0;
    // Stored in the user profile and announced to every window.
    virtual OsResult<void> set_mouse_parameters(const MouseParameters& parameters) = 0;
    virtual void broadcast_setting_change(std::string_view area) = 0;
};

} // namespace pelvaro::platform
