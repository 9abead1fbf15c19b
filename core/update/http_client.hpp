#pragma once

// The one kind of HTTP client the program uses: HTTPS only, every redirect hop checked by us,
// short connection and response-head time-outs, optionally a single trusted root certificate.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace pelvaro::update {

using base::Result;

inline constexpr int kMaxRedirects = 5;
inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kHeadTimeout{20'000};
// A body from which no byte comes for this long has stalled.
inline constexpr std::chrono::milliseconds kStallTimeout{30'000};

// The configuration of one client, built anew for every operation; nothing is pooled.
class HttpAgent {
public:
    // Only for tests: the same agent with shorter waits.
    HttpAgent with_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds head) const;
    HttpAgent with_stall_timeout(std::chrono::milliseconds stall) const;

    // The PEM of the one trusted root; none means the public roots.
    const std::optional<std::string>& root_certificate() const { return root_; }
    std::chrono::milliseconds connect_timeout() const { return connect_timeout_; }
    std::chrono::milliseconds head_timeout() const { return head_timeout_; }
    std::chrono::milliseconds stall_timeout() const { return stall_timeout_; }

private:
    friend Result<HttpAgent> make_http_agent(std::string_view certificate_text);
    HttpAgent() = default;

    std::optional<std::string> root_;
    std::chrono::milliseconds connect_timeout_ = kConnectTimeout;
    std::chrono::milliseconds head_timeout_ = kHeadTimeout;
    std::chrono::milliseconds stall_timeout_ = kStallTimeout;
};

// Empty or white-space text: the public roots. Otherwise the first certificate of the PEM text is
// the only trusted root; a text without one fails with the German certificate message.
Result<HttpAgent> make_http_agent(std::string_view certificate_text);

// What went wrong in the client, before it becomes a German sentence.
struct HttpFailure {
    enum class Kind {
        status,    // a response status of 400 or above
        io,        // the connection failed while sending or receiving
        timeout,   // connecting or waiting for the response head took too long
        resolve,   // the host name cannot be resolved
        connect,   // the connection cannot be made
        insecure,  // an address or redirect target that is not https
        cancelled, // the caller's cancel flag was set while we waited
        other,     // everything else: malformed address, TLS, too many redirects, too large a body, a
                   // stalled body, ...
    };
    Kind kind = Kind::other;
    long status = 0;  // kind status
    std::string text; // io: the system's text; other: the client's own text
};

template <class T> using HttpResult = std::expected<T, HttpFailure>;

// The German message the user sees for a client failure.
base::CoreError http_error_message(const HttpFailure& failure);

// A response whose head arrived with a status below 400, after every redirect; its body is read
// piece by piece.
class HttpResponse {
public:
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    long status() const;
    // The value of the first header of that name (any case), of the final response.
    std::optional<std::string> header(std::string_view name) const;
    // Up to buffer.size() bytes of the body; 0 once the body has ended. No byte for the agent's
    // stall time fails the read.
    HttpResult<std::size_t> read(std::span<char> buffer);

    struct Transfer;

private:
    friend HttpResult<HttpResponse> http_send_get(const HttpAgent& agent, std::string_view address,
                                                  const std::atomic<bool>* cancel);
    explicit HttpResponse(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

// Sends a GET and follows redirects by hand, each target checked to be https before it is asked.
// While `cancel` is given, setting it ends the wait for the head or for body bytes within a
// moment, as a failure of kind cancelled.
HttpResult<HttpResponse> http_send_get(const HttpAgent& agent, std::string_view address,
                                       const std::atomic<bool>* cancel = nullptr);

// The whole body of a small document, at most `limit` bytes; every failure as its German message.
Result<std::string> http_get_limited(const HttpAgent& agent, std::string_view address, std::uint64_t limit);

} // namespace pelvaro::update
