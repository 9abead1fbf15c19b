/*
 * Sends HTTPS GET requests through a curl library obtained at run time and hands the body out as
 * the caller reads it. http_send_get checks the address, sets up one Transfer and runs it hop by
 * hop until a final head is there; the Transfer then moves into the HttpResponse. Nothing runs in
 * the background: curl works only inside step, which await_head and read call, and its callbacks
 * fill the headers and the pending bytes that these two look at. Failures travel as HttpFailure
 * and become German sentences in http_error_message. The agent carries the time limits and the
 * optional root, which make_http_agent takes from PEM text.
 */
#include "core/update/http_client.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/base/text.hpp"
#include "core/update/curl_library.hpp"

namespace pelvaro::update {

using base::CoreError;

namespace {

using Clock = std::chrono::steady_clock;

// Handed to curl through data(), so it has to stay a literal with its ending zero.
constexpr std::string_view kUserAgent = "Pelvaro";
// The longest single wait when no cancel flag is given; nearer deadlines shorten it.
constexpr std::chrono::milliseconds kPollSlice{1000};
// While a cancel flag is watched: no socket event is waited for longer than this.
constexpr std::chrono::milliseconds kCancelSlice{50};

// Only once http_send_get has found the library loaded.
const CurlLibrary& curl() {
    return *curl_library();
}

CoreError certificate_error() {
    return base::message_error("Das hinterlegte Zertifikat ist kein gültiges PEM-Zertifikat.");
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Copies the bytes out, since the memory belongs to the BIO and goes with it.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The first certificate of a PEM text, written again as PEM; other sections are skipped.
std::optional<std::string> first_certificate(std::string_view text) {
    // The BIO reads the caller's text in place without a copy, so the text must outlive it.
    std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!in)
        return std::nullopt;
    std::optional<std::string> found;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        // Fails at the end of the text and at a section that is no PEM.
        if (PEM_read_bio(in.get(), &name, &header, &data, &length) != 1)
            break;
        // Both PEM labels for a plain certificate count; a private key before it, for example, is
        // passed over.
        bool certificate = std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_OLD) == 0;
        if (certificate) {
            const unsigned char* cursor = data;
            // d2i_X509 moves the pointer it is given, so a second one is used and data still
            // points to the start for OPENSSL_free.
            X509* cert = d2i_X509(nullptr, &cursor, length);
            if (cert != nullptr) {
                std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
                if (out && PEM_write_bio_X509(out.get(), cert) == 1)
                    found = bio_text(out.get());
                X509_free(cert);
            }
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        // The first certificate section ends the search even if it could not be decoded; found is
        // then empty and the caller reports a bad certificate instead of trusting a later one.
        if (certificate)
            break;
    }
    // Reaching the end of the text leaves an entry in OpenSSL's error queue for this thread, where
    // later OpenSSL work could take it for its own.
    ERR_clear_error();
    return found;
}

struct UrlFree {
    void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// One part of a parsed address, or nothing if curl cannot give it. The text is allocated by curl,
// so it is copied and then released with curl's own free.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl().url_get(url, part, &text, 0) != CURLUE_OK)
        return std::nullopt;
    std::string value(text);
    curl().free(text);
    return value;
}

// Resolves `address` (against `base` when given) and refuses anything but https.
HttpResult<std::string> checked_address(std::string_view address, const std::string* against) {
    Url url(curl().url());
    if (!url)
        return std::unexpected(HttpFailure{.text = "out of memory"});
    if (against != nullptr)
        curl().url_set(url.get(), CURLUPART_URL, against->c_str(), 0);
    std::string text(address);
    // The flag lets schemes unknown to curl through the parser, so that they fail below as
    // insecure rather than as a malformed address.
    if (auto rc = curl().url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
        return std::unexpected(HttpFailure{.text = fmt::format("{}: {}", curl().url_strerror(rc), address)});
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!scheme || base::ascii_lower(*scheme) != "https")
        return std::unexpected(HttpFailure{.kind = HttpFailure::Kind::insecure});
    auto resolved = url_part(url.get(), CURLUPART_URL);
    if (!resolved)
        return std::unexpected(HttpFailure{.text = fmt::format("bad address: {}", address)});
    return *resolved;
}

// Other 3xx answers, such as 304, are not followed and reach the caller as ordinary responses.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Cuts the line end as well, because curl passes header lines with it; the blank line that closes
// a head thus becomes empty.
std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Whole seconds are shown as such: 30000 ms gives "30 s", 1500 ms gives "1500 ms".
std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return fmt::format("{} s", duration.count() / 1000);
    return fmt::format("{} ms", duration.count());
}

} // namespace

HttpAgent HttpAgent::with_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds head) const {
    HttpAgent copy = *this;
    copy.connect_timeout_ = connect;
    copy.head_timeout_ = head;
    return copy;
}

HttpAgent HttpAgent::with_stall_timeout(std::chrono::milliseconds stall) const {
    HttpAgent copy = *this;
    copy.stall_timeout_ = stall;
    return copy;
}

// Leaving root_ unset is what selects the public roots later in configure; a text that holds
// something but no usable certificate must fail here rather than fall back to them.
Result<HttpAgent> make_http_agent(std::string_view certificate_text) {
    HttpAgent agent;
    if (base::trim(certificate_text).empty())
        return agent;
    auto root = first_certificate(certificate_text);
    if (!root)
        return base::fail(certificate_error());
    agent.root_ = std::move(*root);
    return agent;
}

// The failure's text is shown for io and other alone; the remaining kinds have fixed sentences,
// with the number added for a status.
CoreError http_error_message(const HttpFailure& failure) {
    using Kind = HttpFailure::Kind;
    switch (failure.kind) {
    case Kind::status:
        if (failure.status == 404)
            return base::message_error("Die Datei wurde auf dem Server nicht gefunden (404).");
        return base::message_error(fmt::format("Der Server antwortet mit Fehler {}.", failure.status));
    case Kind::io:
        return base::message_error(fmt::format("Keine Verbindung zum Server ({}).", failure.text));
    case Kind::timeout:
        return base::message_error("Der Server antwortet nicht rechtzeitig.");
    case Kind::resolve:
        return base::message_error("Der Server wurde nicht gefunden. Besteht eine Netzwerkverbindung?");
    case Kind::connect:
        return base::message_error("Keine Verbindung zum Server.");
    case Kind::insecure:
        return base::message_error("Es sind nur HTTPS-Adressen erlaubt.");
    case Kind::cancelled:
        return base::message_error("Der Download wurde abgebrochen.");
    // Leaves the switch for the general sentence below, which also covers failures built without a
    // kind, since other is the default.
    case Kind::other:
        break;
    }
    return base::message_error(fmt::format("Sichere Verbindung fehlgeschlagen ({}).", failure.text));
}

// One request at a time on a multi handle, driven by our own loop so that we can time the
// response head and stop at a redirect before its body is read.
struct HttpResponse::Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // Whether easy is currently added to multi; it must be removed before either handle is cleaned
    // up.
    bool attached = false;
    // curl writes its detailed message here through a pointer it keeps, so the buffer has to live
    // as long as easy.
    char error[CURL_ERROR_SIZE] = {};
    std::chrono::milliseconds head_timeout{};
    std::chrono::milliseconds stall_timeout{};
    // Borrowed from the caller and looked at in each step, so the flag must outlive the response
    // as well as the request.
    const std::atomic<bool>* cancel = nullptr;

    std::string url;
    long status = 0;
    // Set by the blank line after a final status; an interim 1xx head does not set it.
    bool head_done = false;
    // False for redirects and for statuses from 400 up, whose bodies are dropped as they arrive.
    bool keep_body = false;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    // Start of the head time-out. Empty until curl reports that the connection is ready, so
    // connecting counts against its own limit instead.
    std::optional<Clock::time_point> sent_at;
    // Since when the reader has been waiting for body bytes that do not come.
    std::optional<Clock::time_point> quiet_since;
    // Set once curl reports the transfer as done; result then tells whether it succeeded.
    bool finished = false;
    CURLcode result = CURLE_OK;

    // Bytes curl handed over that the caller has not read yet.
    std::string pending;
    // Start of the unread part of pending; equal to its size when all has been read.
    std::size_t pending_pos = 0;

    Transfer() = default;
    // curl holds the addresses of this object and of its error buffer, so it must not move.
    // HttpResponse moves the owning pointer instead.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // The order matters to curl: take easy out of multi, free easy, then free multi. The null
    // checks cover a configure that failed halfway.
    ~Transfer() {
        detach();
        if (easy != nullptr)
            curl().easy_cleanup(easy);
        if (multi != nullptr)
            curl().multi_cleanup(multi);
    }

    void detach() {
        if (attached)
            curl().multi_remove_handle(multi, easy);
        attached = false;
    }

    // Called by curl from within multi_perform, once for each complete header line.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t total = size * count;
        std::string_view line = trim_ows(std::string_view(data, total));
        if (line.starts_with("HTTP/")) {
            // A new head: an interim 1xx answer is replaced by the one that follows it.
            t->status = 0;
            t->headers.clear();
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                // "HTTP/1.1 200 OK" has its first space at index 8, so the code is "200" and value
                // grows 2, 20, 200.
                std::string_view code = line.substr(space + 1, 3);
                long value = 0;
                for (char c : code)
                    value = c >= '0' && c <= '9' ? value * 10 + (c - '0') : value;
                t->status = value;
            }
        } else if (line.empty()) {
            if (t->status >= 200) {
                t->head_done = true;
                // A redirect status without a location cannot be followed, so its body is kept and
                // the caller gets the response as it is.
                bool redirect = is_followed_redirect(t->status) && t->header("location").has_value();
                t->keep_body = t->status < 400 && !redirect;
            }
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            t->headers.emplace_back(base::ascii_lower(line.substr(0, colon)),
                                    std::string(trim_ows(line.substr(colon + 1))));
        }
        // Any other count would make curl abort the transfer.
        return total;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        if (t->keep_body) {
            // The buffer is reused from its start only when all of it has been read; otherwise new
            // bytes are added behind the unread ones.
            if (t->pending_pos == t->pending.size()) {
                t->pending.clear();
                t->pending_pos = 0;
            }
            t->pending.append(data, size * count);
        }
        // Dropped bytes are reported as taken too, or curl would fail the transfer with a write
        // error.
        return size * count;
    }

    std::optional<std::string> header(std::string_view name) const {
        std::string wanted = base::ascii_lower(name);
        // Keys are stored in lower case and in order of arrival, so the first match is the first
        // header sent.
        for (auto& [key, value] : headers)
            if (key == wanted)
                return value;
        return std::nullopt;
    }

    HttpFailure failure_of(CURLcode code) const {
        // The message in the buffer is more precise than the general text for the code, but curl
        // does not fill it for each failure.
        std::string text = error[0] != '\0' ? std::string(trim_ows(error)) : curl().easy_strerror(code);
        switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return {.kind = HttpFailure::Kind::timeout, .text = text};
        case CURLE_COULDNT_RESOLVE_HOST:
            return {.kind = HttpFailure::Kind::resolve, .text = text};
        case CURLE_COULDNT_CONNECT:
            return {.kind = HttpFailure::Kind::connect, .text = text};
        case CURLE_UNSUPPORTED_PROTOCOL:
            return {.kind = HttpFailure::Kind::insecure, .text = text};
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: {
            // The system's error number says why the connection broke, for example a reset by the
            // peer; zero means curl has none, and its own text stays.
            long os_error = 0;
            curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
            if (os_error != 0)
                text = base::io_error_from_errno(static_cast<int>(os_error)).message;
            return {.kind = HttpFailure::Kind::io, .text = text};
        }
        default:
            return {.kind = HttpFailure::Kind::other, .text = text};
        }
    }

    HttpResult<void> configure(const HttpAgent& agent) {
        multi = curl().multi_init();
        easy = curl().easy_init();
        if (multi == nullptr || easy == nullptr)
            return std::unexpected(HttpFailure{.text = "out of memory"});
        head_timeout = agent.head_timeout();
        stall_timeout = agent.stall_timeout();
        bool ok = true;
        // After the first refused option the rest are skipped and ok stays false, so one check at
        // the end is enough. Values reach curl as variadic arguments, hence the exact types: 1L,
        // and a typed null pointer.
        auto set = [&](CURLoption option, auto value) {
            ok = ok && curl().easy_setopt(easy, option, value) == CURLE_OK;
        };
        set(CURLOPT_ERRORBUFFER, error);
        set(CURLOPT_NOSIGNAL, 1L);
        // Redirects are followed by hand so that each target is checked before it is asked.
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
        set(CURLOPT_USERAGENT, kUserAgent.data());
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(agent.connect_timeout().count()));
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        set(CURLOPT_WRITEDATA, this);
        if (const auto& root = agent.root_certificate()) {
            // The given root alone: without clearing the file and folder, the system's roots stay trusted.
            curl_blob blob{const_cast<char*>(root->data()), root->size(), CURL_BLOB_COPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
            set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
            set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        if (!ok)
            return std::unexpected(HttpFailure{.text = "the HTTP client could not be set up"});
        return {};
    }

    // Begins one hop. The handles and their options are kept, while all state of the hop before is
    // cleared, so that its head, bytes or error cannot pass for those of the new one.
    HttpResult<void> start(const std::string& address) {
        // curl refuses to add a handle that is still attached. Removing it also ends a redirect
        // answer whose body is still coming.
        detach();
        url = address;
        status = 0;
        head_done = false;
        keep_body = false;
        headers.clear();
        sent_at.reset();
        quiet_since.reset();
        finished = false;
        result = CURLE_OK;
        // failure_of prefers this buffer, so an old message would otherwise explain a new failure.
        error[0] = '\0';
        pending.clear();
        pending_pos = 0;
        curl().easy_setopt(easy, CURLOPT_URL, url.c_str());
        if (auto rc = curl().multi_add_handle(multi, easy); rc != CURLM_OK)
            return std::unexpected(HttpFailure{.text = curl().multi_strerror(rc)});
        attached = true;
        return {};
    }

    // One turn of the loop: let curl work, then wait for the socket at most a slice.
    HttpResult<void> step() {
        // Looked at before any work, so a flag set in advance ends the request before it is sent.
        // Relaxed order is enough because the flag guards no other data.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return std::unexpected(HttpFailure{.kind = HttpFailure::Kind::cancelled});
        int running = 0;
        // The header and body callbacks run inside this call on the same thread, so the fields
        // need no lock.
        if (auto rc = curl().multi_perform(multi, &running); rc != CURLM_OK)
            return std::unexpected(HttpFailure{.text = curl().multi_strerror(rc)});
        int queued = 0;
        while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                finished = true;
                result = message->data.result;
            }
        }
        auto now = Clock::now();
        // Notes the first turn at which curl reports a time for being ready to transfer; the
        // moment is as exact as the turns are frequent.
        if (!sent_at) {
            curl_off_t pretransfer = 0;
            if (curl().easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0)
                sent_at = now;
        }
        // An end or unread bytes are handed over at once; polling first could hold them back for a
        // whole slice.
        if (finished || (head_done && pending_pos < pending.size()))
            return {};
        auto wait = cancel != nullptr ? kCancelSlice : kPollSlice;
        if (head_done && quiet_since) {
            // With a limit of 30000 ms and 29700 ms of silence, 300 ms are left and the wait is
            // 301 ms. The extra millisecond makes up for the fraction the cast drops, so that the
            // next look falls after the deadline.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*quiet_since + stall_timeout - now);
            if (left <= std::chrono::milliseconds::zero())
                return std::unexpected(
                    HttpFailure{.text = fmt::format("no data received for {}", duration_text(stall_timeout))});
            wait = std::min(wait, left + std::chrono::milliseconds(1));
        } else if (!head_done && sent_at) {
            // The same reckoning for the head, counted from sent_at; it no longer applies once the
            // head is complete.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*sent_at + head_timeout - now);
            if (left <= std::chrono::milliseconds::zero())
                return std::unexpected(HttpFailure{.kind = HttpFailure::Kind::timeout, .text = "no response head"});
            wait = std::min(wait, left + std::chrono::milliseconds(1));
        } else if (!head_done) {
            // Until the request is out, look again soon to start the head's clock near its sending.
            wait = std::chrono::milliseconds(20);
        }
        // Returns early when the socket has something to do, so the wait is an upper bound and not
        // a delay.
        if (auto rc = curl().multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr); rc != CURLM_OK)
            return std::unexpected(HttpFailure{.text = curl().multi_strerror(rc)});
        return {};
    }

    // Returns as soon as the head is complete, even if the transfer has failed since; read then
    // reports that failure.
    HttpResult<void> await_head() {
        while (!head_done) {
            // Ended without a complete head. If curl calls that a success, it is treated as an
            // empty answer.
            if (finished)
                return std::unexpected(failure_of(result != CURLE_OK ? result : CURLE_GOT_NOTHING));
            if (auto r = step(); !r)
                return r;
        }
        return {};
    }
};

// These members are defined here because destroying the pointer needs the full Transfer, which the
// header merely declares. A moved-from response holds no transfer and must not be asked for
// anything.
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const {
    return transfer_->status;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return transfer_->header(name);
}

// The buffer must have room: with an empty one, waiting bytes would give 0, which means the end of
// the body.
HttpResult<std::size_t> HttpResponse::read(std::span<char> buffer) {
    Transfer& t = *transfer_;
    // A body that stays silent this whole call for the stall time has stalled.
    t.quiet_since = Clock::now();
    for (;;) {
        // Comes before the check for the end, so bytes that arrived ahead of a failure are still
        // delivered.
        if (t.pending_pos < t.pending.size()) {
            std::size_t n = std::min(buffer.size(), t.pending.size() - t.pending_pos);
            std::memcpy(buffer.data(), t.pending.data() + t.pending_pos, n);
            t.pending_pos += n;
            return n;
        }
        if (t.finished) {
            // The ended state stays, so a further call gives the same failure or 0 again.
            if (t.result != CURLE_OK)
                return std::unexpected(t.failure_of(t.result));
            return 0;
        }
        if (auto r = t.step(); !r)
            return std::unexpected(std::move(r).error());
    }
}

HttpResult<HttpResponse> http_send_get(const HttpAgent& agent, std::string_view address,
                                       const std::atomic<bool>* cancel) {
    if (const auto& library = curl_library(); !library)
        return std::unexpected(HttpFailure{.text = library.error()});
    auto current = checked_address(address, nullptr);
    if (!current)
        return std::unexpected(std::move(current).error());
    auto transfer = std::make_unique<HttpResponse::Transfer>();
    if (auto r = transfer->configure(agent); !r)
        return std::unexpected(std::move(r).error());
    // Must be set before the first step, or waiting for the head could not be cancelled.
    transfer->cancel = cancel;
    for (int redirects = 0;; ++redirects) {
        if (auto r = transfer->start(*current); !r)
            return std::unexpected(std::move(r).error());
        if (auto r = transfer->await_head(); !r)
            return std::unexpected(std::move(r).error());
        long status = transfer->status;
        auto location = transfer->header("location");
        if (is_followed_redirect(status) && location) {
            // The count starts at 0, so five redirects are followed and the sixth fails.
            if (redirects == kMaxRedirects)
                return std::unexpected(
                    HttpFailure{.text = fmt::format("Maximum ({}) redirects followed", kMaxRedirects)});
            // Checked before anything is asked of the new address.
            current = checked_address(*location, &*current);
            if (!current)
                return std::unexpected(std::move(current).error());
            continue;
        }
        // The error body is not read; the status alone goes into the message.
        if (status >= 400)
            return std::unexpected(HttpFailure{.kind = HttpFailure::Kind::status, .status = status});
        // From here on the response owns the transfer and its connection; the body is fetched as
        // read is called.
        return HttpResponse(std::move(transfer));
    }
}

Result<std::string> http_get_limited(const HttpAgent& agent, std::string_view address, std::uint64_t limit) {
    auto response = http_send_get(agent, address);
    if (!response)
        return base::fail(http_error_message(response.error()));
    std::string body;
    std::vector<char> buffer(65536);
    for (;;) {
        auto n = response->read(buffer);
        if (!n)
            return base::fail(http_error_message(n.error()));
        if (*n == 0)
            return body;
        // Checked before appending, so body stays within the limit: with a limit of 10 and 8 bytes
        // held, 2 more pass and 3 fail.
        if (body.size() + *n > limit)
            return base::fail(http_error_message(
                HttpFailure{.text = fmt::format("the response body is larger than {} bytes", limit)}));
        body.append(buffer.data(), *n);
    }
}

} // namespace pelvaro::update
