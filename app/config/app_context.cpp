/*
 * Puts the compiled-in configuration together and answers from it which window has a given label
 * and which window may call which shell command. generate_app_context fills one record from
 * literals, the version constant and the embedded file table, and hands it out only after finding
 * the page of each configured window in that table. The capability is built once for the process
 * and copied into the record, so a check against either sees the same lists.
 */
#include "app/config/app_context.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "app/config/version.hpp"

namespace pelvaro::app {

namespace {

// Composed from its directives so each stays readable; the shell sends it as one header.
std::string content_security_policy() {
    // The count is part of the type: a seventh entry does not compile until it is raised, and a
    // removed one leaves an empty directive at the end until it is lowered.
    constexpr std::array<std::string_view, 6> directives{
        "default-src 'self'",   "style-src 'self' 'unsafe-inline'",
        "img-src 'self' data:", "connect-src ipc: http://ipc.localhost",
        "object-src 'none'",    "frame-src 'none'",
    };
    std::string policy;
    for (std::string_view directive : directives) {
        // The separator goes before each directive but the first, giving "default-src 'self';
        // style-src ..." with nothing dangling at the end.
        if (!policy.empty())
            policy += "; ";
        policy += directive;
    }
    return policy;
}

WindowOptions main_window() {
    return {
        .label = "main",
        .page = "index.html",
        .title = "Pelvaro",
        .width = 1280,
        .height = 820,
        .min_width = 900,
        .min_height = 600,
        .center = true,
        // The default theme's background, so nothing flashes white before the first paint.
        .background = Rgba{0x1a, 0x10, 0x33, 0xff},
        // The frontend draws its own title bar.
        .decorations = false,
        // Start-up decides when the window shows.
        .visible = false,
    };
}

// Names are matched as exact text, so a wildcard would match nothing. "overlay" and "prompt" are
// listed although the context does not configure them, because those windows are created in code
// later.
Capability make_capability() {
    return {
        .windows = {"main", "overlay", "prompt"},
        .permissions =
            {
                "plugin:event|listen",
                "plugin:event|unlisten",
                "plugin:event|emit",
                "plugin:event|emit_to",
                "plugin:window|close",
                "plugin:window|minimize",
                "plugin:window|toggle_maximize",
                "plugin:window|internal_toggle_maximize",
                "plugin:window|is_maximized",
                "plugin:window|start_dragging",
                "plugin:window|start_resize_dragging",
            },
    };
}

} // namespace

const Capability& builtin_capability() {
    // Built on the first call, which the language makes safe across threads; the reference stays
    // valid until the process ends.
    static const Capability capability = make_capability();
    return capability;
}

// Both lists must match, and they are not paired: a listed window may use each listed permission.
// "main" with "plugin:window|close" passes, "main" with "plugin:window|hide" does not.
bool capability_allows(const Capability& capability, std::string_view window_label, std::string_view command) {
    return std::ranges::find(capability.windows, window_label) != capability.windows.end() &&
           std::ranges::find(capability.permissions, command) != capability.permissions.end();
}

// The pointer leads into this context's own vector, so it must not outlive the context or a change
// to the list. The first match wins; an unknown label gives null.
const WindowOptions* AppContext::window(std::string_view label) const {
    auto it = std::ranges::find(windows, label, &WindowOptions::label);
    return it == windows.end() ? nullptr : &*it;
}

base::Result<AppContext> generate_app_context() {
    AppContext context{
        .identity =
            {
                .product_name = "Pelvaro",
                .identifier = "de.vokt.profile",
                .version = std::string(kAppVersion),
                .description = "Verwaltung von Gaming-Performance-Profilen",
                .package_name = "pelvaro",
            },
        .build = {.frontend_dist = "../dist", .dev_server_url = "http://localhost:1420"},
        .windows = {main_window()},
        .security = {.content_security_policy = content_security_policy(), .capability = builtin_capability()},
        .bundle =
            {
                .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"},
                .external_programs = {"binaries/vokt-helper", "binaries/vokt-supervisor"},
            },
        .assets = embedded_assets(),
    };
    // Pages are configured without the leading slash that table paths carry, so "index.html" is
    // looked up as "/index.html". The whole text is compared, so a page with a fragment such as
    // "index.html#prompt" would fail here.
    for (const WindowOptions& window : context.windows) {
        if (!find_asset(context.assets, "/" + window.page))
            return base::fail(base::message_error(
                fmt::format("Die eingebaute Oberfläche ist unvollständig: „{}“ fehlt.", window.page)));
    }
    return context;
}

} // namespace pelvaro::app
