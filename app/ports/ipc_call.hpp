#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.hpp"

namespace pelvaro::app {

// The answer channel of one call, given by the shell. The dispatcher answers it exactly once, from
// whatever thread the command ran on; the shell carries the answer to the page.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(const base::json::Value& result) = 0;
    // The value is a JSON string: the text the page shows.
    virtual void reject(const base::json::Value& error) = 0;
};

// A body the page sent as raw bytes rather than JSON arguments.
struct IpcBytes {
    std::vector<std::uint8_t> bytes;
};

using IpcPayload = std::variant<base::json::Value, IpcBytes>;

// One call of a command from a page, as the shell hands it over.
struct IpcCall {
    std::string command;
    IpcPayload arguments = base::json::Value::object(); // keys in camelCase
    std::string window;                                 // label of the window it came from
    std::unique_ptr<Responder> responder;
};

// The text of a call that failed inside the program rather than in its command.
std::string internal_error_text(std::string_view what);

// Answers a call once: the first answer goes through, later ones are dropped, and a call left
// unanswered is refused when this goes away, so no page waits for ever.
class CallAnswer {
public:
    explicit CallAnswer(std::unique_ptr<Responder> responder) : responder_(std::move(responder)) {}
    CallAnswer(CallAnswer&&) = default;
    CallAnswer& operator=(CallAnswer&&) = delete;
    ~CallAnswer();

    void resolve(const base::json::Value& result);
    void reject(std::string_view text);
    bool answered() const { return !responder_; }

private:
    std::unique_ptr<Responder> responder_;
};

// Answers with what `run` gives: its result, its error's text, or an internal error when it throws.
template <class Run> void answer_with(CallAnswer& answer, Run&& run) {
    try {
        auto result = run();
        if (result)
            answer.resolve(*result);
        else
            answer.reject(base::format_core_error(result.error()));
    } catch (const std::exception& e) {
        answer.reject(internal_error_text(e.what()));
    } catch (...) {
        answer.reject(internal_error_text("unbekannte Ausnahme"));
    }
}

} // namespace pelvaro::app
