#pragma once

#include <string_view>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/session_store.hpp"

namespace pelvaro::engine {

// Undoes a session newest change first, admin measures last in one helper request; a value someone
// else changed meanwhile is left alone as a conflict. The caller holds the engine lock.
Result<SessionReport> restore_session(Engine& engine, store::Database& db, std::string_view session_id,
                                      bool before_switch);
// A failed measure whose value is in place anyway took effect (a service that stopped after the
// wait, a helper that died after its write): it is undone like an applied one.
bool failed_change_in_place(const SessionItem& item);

Result<void> restore_program_item(Engine& engine, store::Database& db, const SessionItem& item, bool restart);
Result<void> restore_measure_items(Engine& engine, store::Database& db, const std::vector<SessionItem>& items,
                                   bool via_helper, bool force);

} // namespace pelvaro::engine
