#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/config/app_context.hpp"

namespace pelvaro::app {

// What the app scheme answers to one request; the GTK side only hands it to the web view.
struct SchemeAnswer {
    int status = 200;
    std::string reason;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The embedded file for an app address, or 404; every answer carries the content security policy.
SchemeAnswer answer_asset_request(const AppContext& context, std::string_view uri);

} // namespace pelvaro::app
