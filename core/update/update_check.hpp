#pragma once

#include <string_view>

#include "core/store/database.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::update {

// Fetches and proves the channel's manifest, refuses one older than the last accepted, and keeps
// it with its sequence and the time of the check. A failed check stores nothing.
Result<Manifest> check_for_update(const UpdateConfig& config, store::Database& db, std::string_view channel);

} // namespace pelvaro::update
