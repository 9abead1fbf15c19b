#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "app/ports/shell_builder.hpp"
#include "app/shell/gtk/asset_answer.hpp"

namespace pelvaro::app {

// Hands a served answer to the web view; main thread only.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeAnswer answer);

// The ipc scheme of the web context: checks who calls, reads the body, runs the shell's own
// commands itself and hands every other call to the program's handler. An answer given on the
// main thread finishes the page's fetch at once; one from a command's thread goes through the
// main loop.
class IpcScheme {
public:
    // The label of one of the program's web views; none for any other view.
    using LabelOf = std::function<std::optional<std::string>(WebKitWebView* view)>;

    // `bench`: the benchmark asked for its routes (answered only in a build that has them).
    explicit IpcScheme(bool bench) : bench_(bench) {}
    IpcScheme(const IpcScheme&) = delete;
    IpcScheme& operator=(const IpcScheme&) = delete;

    // Registered secure and CORS-enabled, like the app's own scheme.
    void register_on(WebKitWebContext* web);
    // Until attached, every call is refused; pages load only after that.
    void attach(LabelOf label_of, AppHandle& handle, std::optional<IpcHandler> handler);

private:
    static void on_request(WebKitURISchemeRequest* request, gpointer data);
    void handle(WebKitURISchemeRequest* request);

    bool bench_ = false;
    LabelOf label_of_;
    AppHandle* handle_ = nullptr;
    std::optional<IpcHandler> handler_;
};

} // namespace pelvaro::app
