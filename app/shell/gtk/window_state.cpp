/*
 * Turns remembered window geometry into JSON and back, and decides how much of it a reopening
 * window gets. Loading leads from the file's text to a map by label, saving the other way, and
 * both go through one list of fields. plan_restore works on values alone and touches neither files
 * nor GTK.
 */
#include "app/shell/gtk/window_state.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "core/base/file_bytes.hpp"
#include "core/base/json.hpp"

namespace pelvaro::app {

namespace json = base::json;

namespace {

// Self is const when writing and mutable when reading, so a field added here is both stored and
// read back.
template <class Self, class F> void geometry_fields(Self& g, F&& field) {
    field("x", g.x, json::Need::required);
    field("y", g.y, json::Need::required);
    field("width", g.width, json::Need::required);
    field("height", g.height, json::Need::required);
    field("maximized", g.maximized);
    field("fullscreen", g.fullscreen);
}

// Right and bottom edges are exclusive: a monitor at x 0, 1920 wide, holds 1919 but not 1920,
// which belongs to its neighbour. The sums are 64-bit, so a large x plus a width cannot overflow.
bool contains(const Rect& r, std::int64_t x, std::int64_t y) {
    return x >= r.x && y >= r.y && x < std::int64_t{r.x} + r.width && y < std::int64_t{r.y} + r.height;
}

} // namespace

WindowStates parse_window_states(std::string_view text) {
    WindowStates states;
    auto value = json::parse(text);
    if (!value || !value->is_object())
        return states;
    for (const auto& [label, entry] : value->items()) {
        WindowGeometry geometry;
        if (json::read_record(entry, {.name = "WindowGeometry"}, [&](auto& f) { geometry_fields(geometry, f); }) &&
            geometry.width > 0 && geometry.height > 0)
            states.emplace(label, geometry);
    }
    return states;
}

std::string write_window_states(const WindowStates& states) {
    json::Value out = json::Value::object();
    for (const auto& [label, geometry] : states)
        out[label] = json::write_record([&](auto& f) { geometry_fields(geometry, f); });
    return json::write_pretty(out);
}

WindowStates load_window_states(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::string text(std::istreambuf_iterator<char>(in), {});
    return parse_window_states(text);
}

base::Result<void> save_window_states(const std::filesystem::path& file, const WindowStates& states) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
        return base::fail(base::io_error_from_errno(ec.value()));
    const std::string text = write_window_states(states);
    // The temporary file lies beside the target because a rename replaces in one step only within
    // one file system.
    const std::filesystem::path temp = std::filesystem::path(file).concat(".tmp");
    TRY(base::write_file_bytes(temp, text, 0600, true));
    std::filesystem::rename(temp, file, ec);
    if (ec)
        return base::fail(base::io_error_from_errno(ec.value()));
    return {};
}

RestorePlan plan_restore(const std::optional<WindowGeometry>& saved, const WindowStateOptions& options,
                         WindowSize configured, WindowSize minimum, std::span<const Rect> monitors) {
    RestorePlan plan{.size = configured};
    if (saved && options.size)
        plan.size = {saved->width, saved->height};
    // Raised before the centre is worked out below, so the test uses the size the window will
    // really get.
    plan.size.width = std::max(plan.size.width, minimum.width);
    plan.size.height = std::max(plan.size.height, minimum.height);
    if (!saved)
        return plan;
    // Saved at x 1800 and 400 wide, the centre is 2000: off a single 1920-wide monitor, so no
    // position is planned, though size and flags still are.
    if (options.position) {
        // The window must stay reachable: its centre has to lie on one of today's monitors.
        std::int64_t cx = std::int64_t{saved->x} + plan.size.width / 2;
        std::int64_t cy = std::int64_t{saved->y} + plan.size.height / 2;
        if (std::ranges::any_of(monitors, [&](const Rect& m) { return contains(m, cx, cy); }))
            plan.position = std::pair{saved->x, saved->y};
    }
    plan.maximized = options.maximized && saved->maximized;
    plan.fullscreen = options.fullscreen && saved->fullscreen;
    return plan;
}

} // namespace pelvaro::app
