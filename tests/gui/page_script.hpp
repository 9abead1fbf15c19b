#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace pelvaro::gui {

// A sanitizer build of WebKit runs a page's scripts slowly.
inline constexpr std::chrono::seconds kScriptTimeout{30};

// GTK and WebKit in this process on the given X display, their data and caches under `root`; this
// thread becomes the shell's main thread. False when GTK cannot start.
bool start_gtk_in_process(const std::string& display, const std::filesystem::path& root);

// Runs the main loop of this process until `done` or the timeout; false on the timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// An async function body run in the page; its result as text, or "error: ..." when it threw.
std::string run_in_page(WebKitWebView* view, const std::string& body);

// The view has finished loading a page.
bool loaded(WebKitWebView* view);

} // namespace pelvaro::gui
