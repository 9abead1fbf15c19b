#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/assets.hpp"
#include "app/config/window_options.hpp"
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
    std::vector<WindowOptions> windows; // created at start
    SecurityConfig security;
    BundleConfig bundle;
    std::span<const Asset> assets;

    const WindowOptions* window(std::string_view label) const;
};

// Fails when the embedded frontend lacks a page a configured window loads.
base::Result<AppContext> generate_app_context();

} // namespace pelvaro::app
