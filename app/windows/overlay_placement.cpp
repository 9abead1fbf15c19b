/*
 * Sizes, places and shows the overlay window. overlay_size checks the size the page reports, lets
 * overlay_monitor choose the monitor and overlay_placement compute the rectangle, then applies it
 * to the window. Content size and offsets are multiplied by the monitor's scale, while the
 * monitor's own position and size are used as they are. The labels of list_monitors count from 1,
 * as does the index overlay_monitor takes.
 */
#include "app/windows/overlay_placement.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/ipc/events.hpp"
#include "app/ports/main_window.hpp"
#include "app/windows/pixel_math.hpp"
#include "core/store/settings.hpp"

namespace pelvaro::app {

namespace {

constexpr double kMinContent = 1;
constexpr double kMaxContent = 4000;

bool valid_content(double size) {
    return size >= kMinContent && size <= kMaxContent; // false for NaN too
}

} // namespace

OverlayPlacement overlay_placement(const Monitor& monitor, double width, double height, const store::Overlay& overlay) {
    const double s = monitor.scale;
    // Rounded up so that the content fits: a width of 301 at scale 1.25 is 376.25 and becomes 377.
    // The 64-bit type leaves room for the sums and differences below.
    const std::int64_t w = clamp_to_i32(std::ceil(width * s));
    const std::int64_t h = clamp_to_i32(std::ceil(height * s));
    const std::int64_t ox = clamp_to_i32(overlay.offset_x * s);
    const std::int64_t oy = clamp_to_i32(overlay.offset_y * s);
    const std::int64_t W = monitor.width;
    const std::int64_t H = monitor.height;
    const std::string_view anchor = overlay.anchor;

    std::int64_t x = (W - w) / 2; // centred: the horizontal offset does not apply
    // The second character picks the side. With W 1920, w 400 and ox 20, 'l' gives 20, 'r' gives
    // 1500, and another or missing character keeps the centred 760.
    if (anchor.size() >= 2 && anchor[1] == 'l')
        x = ox;
    else if (anchor.size() >= 2 && anchor[1] == 'r')
        x = W - w - ox;
    // An anchor that is empty or does not begin with 't' means the bottom edge: H 1080, h 100 and
    // oy 20 give 960.
    std::int64_t y = !anchor.empty() && anchor[0] == 't' ? oy : H - h - oy;

    // Too big for the monitor, or pushed off it by the offset: the near edge wins.
    x = std::clamp<std::int64_t>(x, 0, std::max<std::int64_t>(W - w, 0));
    // std::clamp needs an upper bound that is not below the lower one, hence the inner max: H 1080
    // and h 1200 would give -120, so the bound becomes 0 and y is 0.
    y = std::clamp<std::int64_t>(y, 0, std::max<std::int64_t>(H - h, 0));
    // Up to here x and y count from the monitor's corner. Adding its position comes last: on a
    // monitor that starts at 1920, an x of 20 becomes 1940.
    return OverlayPlacement{
        .x = clamp_to_i32(monitor.x + x),
        .y = clamp_to_i32(monitor.y + y),
        .width = static_cast<std::int32_t>(w),
        .height = static_cast<std::int32_t>(h),
    };
}

std::optional<Monitor> overlay_monitor(const std::vector<Monitor>& monitors, const std::optional<Monitor>& primary,
                                       std::uint32_t index) {
    // 0 and numbers past the end fall through to the primary monitor, then to the first of the
    // list; with two monitors, 3 does so and 2 picks monitors[1].
    if (index >= 1 && index <= monitors.size())
        return monitors[index - 1];
    if (primary)
        return primary;
    if (!monitors.empty())
        return monitors.front();
    return std::nullopt;
}

std::string format_monitor_label(std::size_t position, const Monitor& monitor) {
    return fmt::format("Bildschirm {} ({} × {})", position, monitor.width, monitor.height);
}

Result<void> overlay_size(AppHandle& handle, App& app, double width, double height) {
    auto& windows = handle.windows();
    // The page may still report its size after the overlay was switched off.
    if (!windows.exists(kOverlayWindow))
        return {};
    if (!valid_content(width) || !valid_content(height))
        return base::fail(base::message_error(kInvalidOverlaySize));
    const auto overlay = store::load_settings(*app.db).overlay;

    const auto monitors = TRY(windows.monitors());
    const auto primary = TRY(windows.primary_monitor());
    const auto monitor = overlay_monitor(monitors, primary, overlay.monitor);
    // With no monitor there is nowhere to place the window; this counts as success and leaves it
    // unchanged.
    if (!monitor)
        return {};

    const auto at = overlay_placement(*monitor, width, height, overlay);
    // The max keeps a negative number from wrapping to a huge unsigned size.
    TRY(windows.set_size(kOverlayWindow, static_cast<std::uint32_t>(std::max(at.width, 0)),
                         static_cast<std::uint32_t>(std::max(at.height, 0))));
    TRY(windows.move_to(kOverlayWindow, at.x, at.y));

    // A failed query counts as hidden, so the window is shown. This comes after sizing and moving,
    // so that it does not appear at its old place first.
    if (auto visible = windows.is_visible(kOverlayWindow); !visible || !*visible) {
        TRY(windows.show(kOverlayWindow));
        // Some window managers forget the input shape when a window is mapped.
        (void)windows.set_ignore_mouse(kOverlayWindow, true);
    }
    return {};
}

Result<std::vector<std::string>> list_monitors(AppHandle& handle) {
    auto& windows = handle.windows();
    if (!windows.exists(kMainWindow))
        return base::fail(base::message_error(kMainWindowMissing));
    const auto monitors = TRY(windows.monitors());
    std::vector<std::string> labels;
    labels.reserve(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i)
        labels.push_back(format_monitor_label(i + 1, monitors[i]));
    return labels;
}

} // namespace pelvaro::app
