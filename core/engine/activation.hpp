/*
 * Turns the selected steps of a profile into recorded changes on the machine. run_activation is
 * the entry point and calls the other functions for single steps, passing them the session it
 * opened.
 */
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/profile.hpp"
#include "core/engine/session_store.hpp"

namespace pelvaro::engine {

// Applies the selected steps of a profile's plan in a new session, recording every change first.
Result<SessionReport> run_activation(Engine& engine, store::Database& db, std::string_view profile_id,
                                     std::string_view fingerprint, const std::vector<std::string>& selected,
                                     std::string_view trigger);
// With admin set, the measures go to the elevated helper as one batch. Failed measures are
// recorded, not returned as errors.
Result<void> apply_measure_items(Engine& engine, store::Database& db, std::string_view session_id,
                                 const std::vector<std::string>& ids, bool admin);
Result<void> apply_program_rule(Engine& engine, store::Database& db, std::string_view session_id,
                                const ProgramRule& rule, std::uint32_t close_timeout_seconds);
// Returns the id of the new item, which finish_program_item needs to set the final status.
Result<std::int64_t> record_program_item(store::Database& db, std::string_view session_id, std::string_view key,
                                         const ProgramRule& rule, const base::json::Value& original,
                                         std::string_view applied, std::string_view status, std::string_view message);
Result<void> finish_program_item(store::Database& db, const ProgramRule& rule, std::int64_t item_id,
                                 const Result<std::string>& outcome);

} // namespace pelvaro::engine
