/*
 * Holds the default overlay settings, their limits and their JSON form. overlay_fields pairs JSON
 * names with members once and serves both reading and writing, so the two directions use the same
 * names. read_json fills in a record but does not apply the limits; validate_overlay is a separate
 * step that stops at the first broken rule.
 */
#include "core/store/overlay.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/store/range_check.hpp"

namespace pelvaro::store {
namespace {

// Self becomes Overlay when reading and const Overlay when writing, so one list works for both. A
// new setting needs a line here, or it is neither read nor written.
template <class Self, class F> void overlay_fields(Self& o, F&& field) {
    field("enabled", o.enabled);
    field("onlyInGame", o.only_in_game);
    field("items", o.items);
    field("horizontal", o.horizontal);
    field("anchor", o.anchor);
    field("offsetX", o.offset_x);
    field("offsetY", o.offset_y);
    field("monitor", o.monitor);
    field("fontSize", o.font_size);
    field("bold", o.bold);
    field("labels", o.labels);
    field("bars", o.bars);
    field("alerts", o.alerts);
    field("radius", o.radius);
    field("padding", o.padding);
    field("backgroundOpacity", o.background_opacity);
    field("opacity", o.opacity);
    field("background", o.background);
    field("text", o.text);
    field("accent", o.accent);
    field("intervalMs", o.interval_ms);
}

// The array size must match the rows: too small does not compile, too large leaves an empty entry
// at the end. The background may go down to 0, but the overlay as a whole stops at 20 and so stays
// visible.
constexpr std::array<RangeCheck<Overlay>, 9> kRanges{{
    {&Overlay::offset_x, "Abstand", 0, 2000},
    {&Overlay::offset_y, "Abstand", 0, 2000},
    {&Overlay::monitor, "Bildschirm", 0, 15},
    {&Overlay::font_size, "Schriftgröße", 9, 48},
    {&Overlay::radius, "Rundung", 0, 40},
    {&Overlay::padding, "Innenabstand", 0, 40},
    {&Overlay::background_opacity, "Deckkraft", 0, 100},
    {&Overlay::opacity, "Gesamtdeckkraft", 20, 100},
    {&Overlay::interval_ms, "Aktualisierung", 500, 10000},
}};

Result<void> overlay_failure(std::string_view message) {
    return base::fail(base::message_error(fmt::format("Overlay: {}", message)));
}

} // namespace

// Also the starting point of read_json, so a change here affects records being read as well as new
// settings.
Overlay default_overlay() {
    return Overlay{
        .enabled = false,
        .only_in_game = false,
        .items = {"fps", "cpu", "cpuTemp", "gpu", "gpuTemp", "vram", "ram", "top", "bench"},
        .horizontal = false,
        .anchor = "tl",
        .offset_x = 16,
        .offset_y = 16,
        .monitor = 0,
        .font_size = 14,
        .bold = false,
        .labels = true,
        .bars = false,
        .alerts = true,
        .radius = 10,
        .padding = 10,
        .background_opacity = 70,
        .opacity = 100,
        .background = "#1a1033",
        .text = "#f5f1ff",
        .accent = "#b794ff",
        .interval_ms = 1000,
    };
}

bool is_hex_color(std::string_view text) {
    // The length is tested first, so an empty text is never indexed. "#8B5CF6" passes; the short
    // form "#FFF" has four characters and fails.
    return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

Result<void> validate_overlay(const Overlay& overlay) {
    constexpr std::string_view kItemsMessage = "Wähle mindestens einen Wert. Jeder darf nur einmal vorkommen.";
    if (overlay.items.empty())
        return overlay_failure(kItemsMessage);
    // Holds views into overlay.items, which outlives it. insert reports false for a value already
    // present, so "fps", "cpu", "fps" fails at the third item.
    std::set<std::string_view> seen;
    for (const auto& item : overlay.items)
        if (!seen.insert(item).second)
            return overlay_failure(kItemsMessage);
    for (const auto& item : overlay.items)
        if (std::ranges::find(kOverlayItems, item) == kOverlayItems.end())
            return overlay_failure(kItemsMessage);
    if (std::ranges::find(kOverlayAnchors, overlay.anchor) == kOverlayAnchors.end())
        return overlay_failure("Unbekannte Position.");
    if (auto failure = first_range_failure(overlay, kRanges))
        return overlay_failure(*failure);
    // Goes through pointers, which avoids copying the three strings.
    for (const auto* color : {&overlay.background, &overlay.text, &overlay.accent})
        if (!is_hex_color(*color))
            return overlay_failure("Farben müssen HEX-Werte wie #8B5CF6 sein.");
    return {};
}

Result<void> read_json(const base::json::Value& value, Overlay& out) {
    // Filled as a local and moved into out after the whole record has been read, so a failed read
    // leaves the caller's overlay as it was.
    Overlay overlay = default_overlay();
    TRY(base::json::read_record(value, {.name = "Overlay", .array = base::json::ArrayForm::allowed},
                                [&](auto& field) { overlay_fields(overlay, field); }));
    out = std::move(overlay);
    return {};
}

base::json::Value write_json(const Overlay& overlay) {
    return base::json::write_record([&](auto& field) { overlay_fields(overlay, field); });
}

} // namespace pelvaro::store
