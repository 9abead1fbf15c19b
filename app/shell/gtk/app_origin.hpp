#pragma once

#include <string>
#include <string_view>

namespace pelvaro::app {

// The scheme the embedded frontend is served under, and its one origin.
inline constexpr std::string_view kAppScheme = "pelvaro";
inline constexpr std::string_view kAppOrigin = "pelvaro://localhost";

// What a window loads for a page of the frontend: "index.html#prompt" becomes
// "pelvaro://localhost/index.html#prompt".
std::string app_address(std::string_view page);

// True only for addresses of the app's own origin; every other navigation is refused.
bool is_app_address(std::string_view uri);

// The path part of an app address ("/index.html"), without query and fragment; "/" for the
// origin itself. Empty for any other address.
std::string_view app_path(std::string_view uri);

} // namespace pelvaro::app
