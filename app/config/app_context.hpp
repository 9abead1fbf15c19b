#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/assets.hpp"
#include "core/base/result.hpp"

namespace pelvaro::app {

struct Identity {
    std::string product_name;
    // Reverse-domain id; the per-user folders, the notification sender and the single-instance
    // guard are named after it.
    std::string identifier;
    std::string version;
    std::string description;
    std::string package_name;
    std::vector<std::string> authors;
};

struct BuildSettings {
    std::string frontend_dist;  // relative to the configuration
    std::string dev_server_url; // development builds only; the shipped program never contacts it
};

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A window created from the configuration at start.
struct WindowConfig {
    std::string label;
    std::string url; // inside the embedded frontend
    std::string title;
    double width = 0; // logical pixels
    double height = 0;
    double min_width = 0;
    double min_height = 0;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool center = false;
    bool visible = true;
    bool decorations = true;
    Rgba background;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool shadow = true;
    bool drag_drop = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool javascript = true;
    bool accelerator_keys = true;
    bool zoom_hotkeys = false;
};

// Which windows may call which shell commands ("plugin:window|close"). The program's own IPC
// commands are not governed by it.
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

bool capability_allows(const Capability& capability, std::string_view window_label, std::string_view command);

// The capability of the compiled-in configuration.
const Capability& builtin_capability();

struct SecurityConfig {
    std::string content_security_policy; // sent with every file the shell serves
    Capability capability;
};

struct BundleConfig {
    std::vector<std::string> icons;
    std::vector<std::string> external_programs; // installed beside the main program
};

// The compiled-in configuration, built once at start and never changed.
struct AppContext {
    Identity identity;
    BuildSettings build;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BundleConfig bundle;
    std::span<const Asset> assets;

    const WindowConfig* window(std::string_view label) const;
};

// Fails when the embedded frontend lacks a page a configured window loads.
base::Result<AppContext> generate_app_context();

} // namespace pelvaro::app
