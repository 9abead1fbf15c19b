#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"

namespace pelvaro::store {

using base::Result;

// What the click-through overlay shows and where it sits.
struct Overlay {
    bool enabled = false;
    bool only_in_game = false;
    std::vector<std::string> items;
    bool horizontal = false;
    std::string anchor;
    std::uint32_t offset_x = 0;
    std::uint32_t offset_y = 0;
    std::uint32_t monitor = 0;
    std::uint32_t font_size = 0;
    bool bold = false;
    bool labels = false;
    bool bars = false;
    bool alerts = false;
    std::uint32_t radius = 0;
    std::uint32_t padding = 0;
    std::uint32_t background_opacity = 0;
    std::uint32_t opacity = 0;
    std::string background;
    std::string text;
    std::string accent;
    std::uint32_t interval_ms = 0;

    bool operator==(const Overlay&) const = default;
};

inline constexpr std::array<std::string_view, 16> kOverlayItems{
    "fps",      "frametime", "cpu", "core",       "cpuTemp", "gpu",   "gpuTemp", "gpuClock",
    "gpuPower", "vram",      "ram", "background", "top",     "bench", "profile", "clock",
};

inline constexpr std::array<std::string_view, 6> kOverlayAnchors{"tl", "tc", "tr", "br", "bc", "bl"};

Overlay default_overlay();
Result<void> validate_overlay(const Overlay& overlay);

// "#" and six hexadecimal digits of either case.
bool is_hex_color(std::string_view text);

// Missing keys take the defaults, unknown keys are skipped; the array form is read too.
// Ranges, ids and colours are left to validate_overlay.
Result<void> read_json(const base::json::Value& value, Overlay& out);
base::json::Value write_json(const Overlay& overlay);

} // namespace pelvaro::store
