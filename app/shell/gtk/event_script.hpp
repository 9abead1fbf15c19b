#pragma once

#include <string>
#include <string_view>

namespace pelvaro::app {

// The function the page registers for the program's events:
// window.__PELVARO_EVENT__(name, payloadJson), which parses the payload itself.
inline constexpr std::string_view kPageEventFunction = "__PELVARO_EVENT__";

// Text as a JavaScript string literal in pure ASCII: quotes, backslashes, control characters,
// U+2028/U+2029 and everything beyond ASCII escaped, a broken UTF-8 sequence as U+FFFD.
std::string js_string_literal(std::string_view text);

// The script that hands one event to the page. Name and payload go in as string literals, so no
// payload can become code; a page that registered nothing gets nothing.
std::string event_script(std::string_view event, std::string_view payload_json);

} // namespace pelvaro::app
