#include "app/ports/ipc_call.hpp"

#include <fmt/format.h>

namespace pelvaro::app {

std::string internal_error_text(std::string_view what) {
    return fmt::format("Interner Fehler: {}", what);
}

CallAnswer::~CallAnswer() {
    if (responder_) {
        try {
            reject(internal_error_text("Der Befehl wurde nicht beantwortet."));
        } catch (...) {
            // A shell that cannot even take a refusal has nothing left to tell the page.
        }
    }
}

void CallAnswer::resolve(const base::json::Value& result) {
    if (auto responder = std::exchange(responder_, nullptr))
        responder->resolve(result);
}

void CallAnswer::reject(std::string_view text) {
    if (auto responder = std::exchange(responder_, nullptr))
        responder->reject(base::json::Value(std::string(text)));
}

} // namespace pelvaro::app
