#pragma once

// Local HTTPS servers for the network tests: loopback only, certificates made for this test run.
// Link the CMake target `pelvaro-https-server` to use them.
//
//     HttpsServer server;
//     server.serve("/manifests/stable.json", R"({"versions":[]})");
//     auto agent = update::make_http_agent(server.ca_pem());
//     update::http_get_limited(*agent, server.url("/manifests/stable.json"), 4096);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelvaro::test {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Two certificate authorities made once per test program (OpenSSL, files in a temporary folder).
enum class TestAuthority { first, second };

// The PEM text of an authority's certificate.
const std::string& authority_pem(TestAuthority authority);
// A PEM text holding only a private key.
const std::string& private_key_pem();

class HttpsServer {
public:
    // The server's certificate (for 127.0.0.1 and localhost) is signed by `signer`.
    explicit HttpsServer(TestAuthority signer = TestAuthority::first);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Answers GET `path` with these bytes, status and headers (content-length is set).
    void serve(const std::string& path, std::string body, int status = 200, HttpHeaders headers = {});
    // The body sent chunked, in pieces of `piece` bytes, without content-length.
    void serve_chunked(const std::string& path, std::string body, std::size_t piece = 65536);
    // The body sent chunked, then the connection dropped without the closing chunk.
    void serve_cut(const std::string& path, std::string body);
    // A redirect to `location`, which may be relative.
    void redirect(const std::string& path, std::string location, int status = 302);
    // Takes the request and does not answer it: only after 15 s or when the server goes, with 503.
    void hang(const std::string& path);
    // Sends the head (a content-length one byte beyond `sent`) and `sent`, then nothing more; after
    // 15 s or when the server goes it drops the connection.
    void stall(const std::string& path, std::string sent = {});
    // Waits until `path` has gone quiet (hang or stall) `count` times in all; false when that does
    // not happen within 10 s.
    bool wait_for_stalls(const std::string& path, int count = 1) const;

    // "https://127.0.0.1:{port}{path}"
    std::string url(std::string_view path) const;
    int port() const;
    // The certificate that signed this server: the text to hand to make_http_agent.
    const std::string& ca_pem() const;

    // How many requests reached `path`.
    int hits(const std::string& path) const;
    // A header of the last request to `path`.
    std::optional<std::string> request_header(const std::string& path, const std::string& name) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Plain HTTP on loopback, for the redirect to an insecure address.
class PlainHttpServer {
public:
    PlainHttpServer();
    ~PlainHttpServer();
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;

    void serve(const std::string& path, std::string body);
    // "http://127.0.0.1:{port}{path}"
    std::string url(std::string_view path) const;
    int hits(const std::string& path) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A loopback port that accepts connections and never sends a byte.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // "https://127.0.0.1:{port}{path}"
    std::string url(std::string_view path) const;
    int accepted() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace pelvaro::test
