/*
 * Turns a benchmark status into a JSON object whose keys are all present; a missing fps becomes
 * null, not a left-out key.
 */
#include "app/state/bench_run.hpp"

namespace pelvaro::app {

base::json::Value write_json(const BenchStatus& status) {
    auto out = base::json::Value::object();
    out["phase"] = status.phase;
    out["game"] = status.game;
    out["source"] = status.source;
    out["elapsed"] = status.elapsed;
    out["total"] = status.total;
    out["fps"] = status.fps ? base::json::Value(*status.fps) : base::json::Value(nullptr);
    out["frames"] = status.frames;
    return out;
}

} // namespace pelvaro::app
