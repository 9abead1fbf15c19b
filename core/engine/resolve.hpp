#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/session_store.hpp"

namespace pelvaro::engine {

// One setting with open recorded changes, as listed for the reset.
struct OriginItem {
    std::string ref;
    std::string title;
    std::string current;
    std::string original;
    bool foreign = false;
    bool admin = false;
    bool reboot = false;
};

struct ResultLine {
    std::string title;
    bool ok = false;
    std::string message;
};

base::json::Value write_json(const OriginItem& item);
base::json::Value write_json(const ResultLine& line);

// Keeps the value as it is now (force false) or writes the original back (force true).
Result<SessionReport> resolve_session_item(Engine& engine, store::Database& db, std::int64_t item_id, bool force);
// All open changes grouped by setting; the group whose earliest change is newest first.
Result<std::vector<OriginGroup>> collect_origins(store::Database& db);
std::optional<OriginItem> origin_to_item(const OriginGroup& group);
// Puts everything back to before the program's first change; settings someone else changed are
// written only when listed in `overwrite`.
Result<std::vector<ResultLine>> reset_to_origins(Engine& engine, store::Database& db,
                                                 const std::vector<std::string>& overwrite);

} // namespace pelvaro::engine
