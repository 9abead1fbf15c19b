#pragma once

#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// Desktop notifications: plain title and body (the backend escapes markup), no actions.
class Notify {
public:
    virtual ~Notify() = default;
    virtual Result<void> show(std::string_view title, std::string_view body) = 0;
};

} // namespace pelvaro::app
