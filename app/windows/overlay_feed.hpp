#pragma once

#include <optional>
#include <string>

#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "core/base/json.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"
#include "core/system/monitor/system_monitor.hpp"

namespace pelvaro::app {

// The 17 values the overlay shows, keys in ascending byte order; what cannot be given is null.
// `bench` is the running measurement's status (null when none runs), `profile` the active
// profile's name.
base::json::Value overlay_payload(const system::Snapshot& snapshot, const std::optional<system::FrameRateReading>& fps,
                                  const base::json::Value& bench, const std::optional<std::string>& profile);

// Builds the payload of this tick, keeps it in App for overlay_data and sends it to the overlay.
void publish_overlay_data(AppHandle& handle, App& app, const system::Snapshot& snapshot,
                          const std::optional<system::FrameRateReading>& fps);

} // namespace pelvaro::app
