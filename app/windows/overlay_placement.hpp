#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "core/store/overlay.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kInvalidOverlaySize = "Ungültige Größe.";
inline constexpr std::string_view kMainWindowMissing = "Fenster fehlt.";

// Size and top-left corner on the desktop, physical pixels.
struct OverlayPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const OverlayPlacement&) const = default;
};

// Content of width x height logical pixels at the anchor of the whole monitor, offsets scaled; a
// content larger than the monitor sits at its left or top edge.
OverlayPlacement overlay_placement(const Monitor& monitor, double width, double height, const store::Overlay& overlay);

// The monitor the overlay goes on: the n-th for monitor n >= 1 when there are that many, else the
// primary, else the first; none without any monitor.
std::optional<Monitor> overlay_monitor(const std::vector<Monitor>& monitors, const std::optional<Monitor>& primary,
                                       std::uint32_t index);

// "Bildschirm {n} ({width} × {height})", n counted from 1, physical pixels.
std::string format_monitor_label(std::size_t position, const Monitor& monitor);

// The bodies of overlay_size and list_monitors.
Result<void> overlay_size(AppHandle& handle, App& app, double width, double height);
Result<std::vector<std::string>> list_monitors(AppHandle& handle);

} // namespace pelvaro::app
