/*
 * Serves the ipc scheme for WebKit: handle gathers what is known of a request, lets
 * read_ipc_request judge it, and either answers at once or routes the command with a
 * SchemeResponder that carries the answer back. Answers of both kinds leave through
 * finish_scheme_request on the main thread. register_on hands WebKit a bare pointer to the
 * IpcScheme, so the object must outlive the use of the scheme. Until attach has run, requests have
 * no label and are refused.
 */
#include "app/shell/gtk/ipc_scheme.hpp"

#include <memory>
#include <utility>

#include "app/ipc/dispatcher.hpp"
#include "app/ipc/shell_commands.hpp"
#include "app/shell/gtk/ipc_request.hpp"
#include "app/shell/gtk/main_thread.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

// Bodies of calls are small JSON texts; a share file or a theme is the largest.
constexpr gsize kReadChunk = 64 * 1024;

std::string read_body(GInputStream* stream) {
    std::string body;
    if (!stream)
        return body;
    char chunk[kReadChunk];
    for (;;) {
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (n <= 0)
            break;
        body.append(chunk, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    return body;
}

const char* header(SoupMessageHeaders* headers, const char* name) {
    return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

// Carries the one answer of a call back to the page. Whatever happens to the call, the page's
// fetch is finished exactly once: at once when the answer comes on the main thread (the shell's
// own commands), else through the main loop, which the command threads wake once per batch.
class SchemeResponder final : public Responder {
public:
    // The reference keeps the request alive after on_request has returned, since a command may be
    // answered much later; finish gives it back.
    explicit SchemeResponder(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    // A responder dropped without an answer still rejects, or the page's fetch would stay pending.
    ~SchemeResponder() override {
        if (request_)
            finish(ipc_rejected_answer(Value(internal_error_text("Der Befehl wurde nicht beantwortet."))));
    }

    void resolve(const Value& result) override { finish(ipc_resolved_answer(result)); }
    void reject(const Value& error) override { finish(ipc_rejected_answer(error)); }

private:
    void finish(SchemeAnswer answer) {
        // Emptying `request_` first makes a second answer a no-op and tells the destructor that
        // nothing is left to do.
        WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
        if (!request)
            return;
        if (on_main_thread()) {
            finish_scheme_request(request, std::move(answer));
            g_object_unref(request);
            return;
        }
        // WebKit objects may be used on the main thread only, so the reference moves with the
        // answer into the task and is released there too.
        post_to_main([request, answer = std::move(answer)]() mutable {
            finish_scheme_request(request, std::move(answer));
            g_object_unref(request);
        });
    }

    WebKitURISchemeRequest* request_;
};

} // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeAnswer answer) {
    // the bytes take the body over: a list of long runs is tens of megabytes
    auto* body = new std::string(std::move(answer.body));
    // The GBytes points into the heap string without copying; the free function deletes the string
    // when the last reference goes.
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), answer.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only the local references end here: the response holds the stream and the stream the bytes,
    // so the body lives until WebKit has read it.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void IpcScheme::register_on(WebKitWebContext* web) {
    const std::string scheme(kIpcScheme);
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), on_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    // Secure keeps calls from an app page from being blocked as mixed content; CORS-enabled lets
    // fetch reach the scheme from another origin, subject to the Access-Control headers of the
    // answers.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void IpcScheme::attach(LabelOf label_of, AppHandle& handle, std::optional<IpcHandler> handler) {
    label_of_ = std::move(label_of);
    // Kept as a bare pointer: the handle must stay valid as long as requests can arrive.
    handle_ = &handle;
    handler_ = std::move(handler);
}

void IpcScheme::on_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<IpcScheme*>(data)->handle(request);
}

void IpcScheme::handle(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* origin = header(headers, "Origin");
    const char* content_type = header(headers, "Content-Type");
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // `facts` refers to this text, so it has to stay alive until read_ipc_request has returned.
    const std::string body = read_body(webkit_uri_scheme_request_get_http_body(request));

    IpcRequest facts{
        .method = method ? method : "",
        .uri = webkit_uri_scheme_request_get_uri(request),
        .origin = origin ? std::optional<std::string_view>(origin) : std::nullopt,
        .page_uri = page ? page : "",
        .label = view && handle_ ? label_of_(view) : std::nullopt,
        .content_type = content_type ? content_type : "",
        .body = body,
    };
    auto read = read_ipc_request(facts, bench_);
    if (auto* answer = std::get_if<SchemeAnswer>(&read)) {
        finish_scheme_request(request, std::move(*answer));
        return;
    }
    IpcCommand& command = std::get<IpcCommand>(read);
    // Created only for real commands. From here on even a command that drops the responder
    // unanswered ends in a rejection, through its destructor.
    auto responder = std::make_unique<SchemeResponder>(request);
    if (is_shell_command(command.command)) {
        // The shell's own commands read JSON only; bytes are as good as no arguments to them.
        const Value* arguments = std::get_if<Value>(&command.arguments);
        route_shell_command(command.label, command.command, arguments ? *arguments : Value::object(), *handle_,
                            std::move(responder));
    } else {
        IpcCall call{.command = std::move(command.command),
                     .arguments = std::move(command.arguments),
                     .window = std::move(command.label),
                     .responder = std::move(responder)};
        // Without a handler the call is rejected as unknown. Only the responder is moved out of
        // `call` there, so the command name can still be read for the error text.
        if (handler_)
            (*handler_)(std::move(call), *handle_);
        else
            CallAnswer(std::move(call.responder)).reject(command_not_found_text(call.command));
    }
}

} // namespace pelvaro::app
