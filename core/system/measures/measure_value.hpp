#pragma once

#include "core/base/json.hpp"

namespace pelvaro::system {

using base::Result;

// The state of one measure or autostart entry as JSON; null means absent, and writing null
// removes what the measure controls.
using MeasureValue = base::json::Value;

} // namespace pelvaro::system
