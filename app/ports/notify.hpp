#pragma once

#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::app {

using base::Result;

// Desktop notifications: plain title and body, no actions. Bodies carry error texts and profile
// names as they are, so the backend escapes them: notification servers read the body as markup,
// and a "<" in an error would cut it short or hide it.
class Notify {
public:
    virtual ~Notify() = default;
    virtual Result<void> show(std::string_view title, std::string_view body) = 0;
};

} // namespace pelvaro::app
