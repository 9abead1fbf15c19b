/*
 * Builds the addresses windows load and takes them apart again. app_path asks is_app_address
 * first, so a foreign address gives an empty path and an own one never does.
 */
#include "app/shell/gtk/app_origin.hpp"

namespace pelvaro::app {

std::string app_address(std::string_view page) {
    while (page.starts_with('/'))
        page.remove_prefix(1);
    std::string address(kAppOrigin);
    address += '/';
    address += page;
    return address;
}

bool is_app_address(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin))
        return false;
    // The origin must end here: "pelvaro://localhost.example/" or ":8080" is someone else.
    std::string_view rest = uri.substr(kAppOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string_view app_path(std::string_view uri) {
    if (!is_app_address(uri))
        return {};
    std::string_view rest = uri.substr(kAppOrigin.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string_view("/") : rest;
}

} // namespace pelvaro::app
