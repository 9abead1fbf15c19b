#pragma once

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// The entry that starts the program at login, with the arguments given when the shell was
// assembled ("--autostart"); on this desktop an XDG autostart file.
class LoginAutostart {
public:
    virtual ~LoginAutostart() = default;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
    virtual Result<bool> is_enabled() = 0;
};

} // namespace pelvaro::app
