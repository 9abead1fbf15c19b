#pragma once

#include <string_view>

#include "core/engine/engine.hpp"
#include "core/engine/session_store.hpp"

namespace pelvaro::engine {

// Switches one measure in the manual session.
Result<SessionItem> measure_on(Engine& engine, store::Database& db, std::string_view id);
Result<SessionItem> measure_off(Engine& engine, store::Database& db, std::string_view id);

} // namespace pelvaro::engine
