/*
 * Runs loopback servers on threads of their own and makes the certificates that the TLS ones need.
 * The first use of pki() builds two roots; each HttpsServer then gets a fresh key and certificate
 * signed by one of them, written to files for httplib to load. The HTTPS and plain servers share
 * Served, whose one handler looks the path up in a route table that tests may fill while the
 * server runs. SilentListener stands apart: it uses raw sockets and never replies, so a TLS
 * handshake with it cannot get anywhere.
 */
#include "tests/support/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/support/temp_dir.hpp"

namespace pelvaro::test {
namespace {

[[noreturn]] void openssl_failed(const char* what) {
    throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        openssl_failed("EVP_EC_gen");
    return key;
}

// Makes one extension from OpenSSL's configuration text and adds it. The identifier extensions are
// worked out from the certificates in the context, so the subject's public key must be set before
// this is called.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // No configuration database: a value must be complete in itself and cannot refer to a section.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1)
        openssl_failed("X509_add_ext");
    // X509_add_ext stores a copy, so this one still has to be freed here.
    X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuer_key` (self-signed when issuer is null).
Cert new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool authority) {
    Cert cert(X509_new());
    X509* c = cert.get();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(c, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, the serial fits 16 bytes in DER; a first byte of 0xFF becomes 0x7F,
    // where otherwise a leading zero byte would be added to keep the number positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
    BN_free(bn);
    // Starts an hour in the past, so a small difference between clocks does not make the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pelvaro tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    // A root is its own signer. Its subject name must be complete by now, because it is copied as
    // the issuer name.
    X509* signer = issuer != nullptr ? issuer : c;
    X509_set_issuer_name(c, X509_get_subject_name(signer));
    add_extension(c, signer, NID_subject_key_identifier, "hash");
    if (authority) {
        add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // "always" makes this fail unless the issuer has a subject key identifier, which roots get
        // from the line above the branch.
        add_extension(c, signer, NID_authority_key_identifier, "keyid:always");
        add_extension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(c, signer, NID_key_usage, "critical,digitalSignature");
        add_extension(c, signer, NID_ext_key_usage, "serverAuth");
        // Clients match the address in a URL against the IP entry, not against the DNS name, and
        // url() uses 127.0.0.1.
        add_extension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0)
        openssl_failed("X509_sign");
    return cert;
}

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own buffer, so the text is copied before the BIO is
    // freed.
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no pass phrase: the key is written unencrypted, so it can be loaded without a
    // prompt.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

// The key and certificate sign server certificates; the PEM text is what clients are given to
// trust.
struct Authority {
    Key key;
    Cert cert;
    std::string pem;
};

// Everything made once per test program; the folder goes when the program ends.
struct Pki {
    TempDir folder;
    Authority first;
    Authority second;
    std::string lone_key;
    std::atomic<int> next_server = 0;

    static Authority make_authority(const char* name) {
        Authority a;
        a.key = new_key();
        a.cert = new_certificate(a.key.get(), name, nullptr, nullptr, true);
        a.pem = pem_of(a.cert.get());
        return a;
    }

    Pki() : first(make_authority("Pelvaro test root 1")), second(make_authority("Pelvaro test root 2")) {
        // Belongs to neither root and to no certificate made here.
        Key key = new_key();
        lone_key = pem_of(key.get());
        write_file(folder / "root-1.pem", first.pem);
        write_file(folder / "root-2.pem", second.pem);
    }

    const Authority& authority(TestAuthority which) const { return which == TestAuthority::first ? first : second; }

    // A server certificate and key signed by `signer`, as files for the server to load.
    std::pair<std::filesystem::path, std::filesystem::path> server_files(TestAuthority signer) {
        const Authority& issuer = authority(signer);
        Key key = new_key();
        Cert cert = new_certificate(key.get(), "127.0.0.1", issuer.cert.get(), issuer.key.get(), false);
        // The atomic counter gives each call its own number, even across threads, so servers do
        // not overwrite each other's files: server-0.pem, then server-1.pem.
        int n = next_server++;
        auto cert_path = folder / ("server-" + std::to_string(n) + ".pem");
        auto key_path = folder / ("server-" + std::to_string(n) + ".key");
        write_file(cert_path, pem_of(cert.get()));
        write_file(key_path, pem_of(key.get()));
        return {cert_path, key_path};
    }
};

// Built on the first call, with concurrent first callers waiting for it. It lasts until the
// program ends, so the PEM references handed out stay valid until then.
Pki& pki() {
    static Pki instance;
    return instance;
}

// What to do for one path. `body` is the Location value for a redirect and the bytes sent before
// the silence for a stall; `headers` are used by Kind::body alone, and `piece` by chunked and cut.
struct Route {
    enum class Kind { body, chunked, cut, redirect, hang, stall } kind = Kind::body;
    int status = 200;
    std::string body;
    HttpHeaders headers;
    std::size_t piece = 0;
};

// The routes, counters and the thread of one httplib server, TLS or not.
struct Served {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    // Guards the fields below it. The server, thread and port are set in start() and are not
    // covered.
    mutable std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    std::condition_variable stalled;
    // Counts up for the life of the server and is not reset when a route is replaced.
    std::map<std::string, int> stalls;
    std::map<std::string, Route> routes;
    std::map<std::string, int> hits;
    std::map<std::string, httplib::Headers> last_headers;

    void start(std::unique_ptr<httplib::Server> s) {
        server = std::move(s);
        // An SSL server is invalid when its certificate or key could not be loaded.
        if (!server->is_valid())
            throw std::runtime_error("test server: invalid set-up");
        // One pattern catches all GET paths, so add() can change routes later without touching
        // httplib's own table.
        server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        // Binding here rather than on the thread makes the port known when start() returns.
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("test server: bind failed");
        thread = std::thread([this] { server->listen_after_bind(); });
        // stop() only reaches a server that is already listening.
        while (!server->is_running())
            std::this_thread::yield();
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            // Set under the lock, so a handler cannot check the flag, miss the wake-up and then
            // sleep on.
            stopping = true;
        }
        // Wakes the hanging and stalling handlers first; otherwise the stop and join below could
        // last until their 15 s are over.
        released.notify_all();
        server->stop();
        if (thread.joinable())
            thread.join();
    }

    void add(const std::string& path, Route route) {
        std::lock_guard lock(mutex);
        // Replaces a route the path already has, while its hit count carries on.
        routes[path] = std::move(route);
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        // Counted before the look-up, so requests answered with 404 count as well.
        ++hits[req.path];
        // Replaces the headers of the path's previous request rather than merging the two.
        last_headers[req.path] = req.headers;
        auto found = routes.find(req.path);
        if (found == routes.end()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        // A copy, so that an add() for the same path cannot change a response already under way.
        Route route = found->second;
        switch (route.kind) {
        // The wait gives up the mutex, so other paths are still answered meanwhile.
        case Route::Kind::hang:
            ++stalls[req.path];
            stalled.notify_all();
            // Gives up after a while, so that a client without a head time-out fails instead of hanging.
            released.wait_for(lock, std::chrono::seconds(15), [this] { return stopping; });
            res.status = 503;
            return;
        case Route::Kind::stall: {
            lock.unlock();
            // The provider runs after this function has returned, so it shares ownership of the
            // bytes instead of referring to the local route.
            auto sent = std::make_shared<std::string>(std::move(route.body));
            std::string path = req.path;
            // httplib has sent the head when it first asks the provider for content.
            res.set_content_provider(sent->size() + 1, "application/octet-stream",
                                     [this, sent, path](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // With 10 bytes to send, 11 are promised: the call at
                                         // offset 0 writes the 10, and the next, at offset 10,
                                         // finds none left and waits. With an empty body the first
                                         // call waits at once.
                                         if (offset < sent->size())
                                             return sink.write(sent->data() + offset, sent->size() - offset);
                                         // Needs a lock of its own, since answer() let go of the
                                         // mutex long before.
                                         std::unique_lock waiting(mutex);
                                         ++stalls[path];
                                         stalled.notify_all();
                                         released.wait_for(waiting, std::chrono::seconds(15),
                                                           [this] { return stopping; });
                                         return false; // httplib drops the connection
                                     });
            return;
        }
        case Route::Kind::redirect:
            res.status = route.status;
            res.set_header("Location", route.body);
            return;
        case Route::Kind::body:
            res.status = route.status;
            for (auto& [name, value] : route.headers)
                res.set_header(name, value);
            res.set_content(route.body, "application/octet-stream");
            return;
        case Route::Kind::chunked:
        case Route::Kind::cut: {
            lock.unlock();
            res.status = route.status;
            auto body = std::make_shared<std::string>(std::move(route.body));
            std::size_t piece = route.piece;
            bool cut = route.kind == Route::Kind::cut;
            res.set_chunked_content_provider("application/octet-stream",
                                             [body, piece, cut](std::size_t offset, httplib::DataSink& sink) {
                                                 // The offset is the number of body bytes already
                                                 // written. 100,000 bytes in pieces of 65,536 go out
                                                 // as 65,536 and 34,464; the third call, at offset
                                                 // 100,000, ends the response.
                                                 if (offset >= body->size()) {
                                                     if (cut)
                                                         return false; // httplib drops the connection
                                                     // Sends the closing chunk that tells the client the
                                                     // body is complete.
                                                     sink.done();
                                                     return true;
                                                 }
                                                 // `piece` must be above zero, or the offset would
                                                 // never move on.
                                                 std::size_t n = std::min(piece, body->size() - offset);
                                                 return sink.write(body->data() + offset, n);
                                             });
            return;
        }
        }
    }

    int hit_count(const std::string& path) const {
        std::lock_guard lock(mutex);
        auto found = hits.find(path);
        return found == hits.end() ? 0 : found->second;
    }
};

} // namespace

const std::string& authority_pem(TestAuthority authority) {
    return pki().authority(authority).pem;
}

const std::string& private_key_pem() {
    return pki().lone_key;
}

struct HttpsServer::Impl {
    Served served;
    TestAuthority signer;
};

HttpsServer::HttpsServer(TestAuthority signer) : impl_(std::make_unique<Impl>()) {
    impl_->signer = signer;
    auto [cert, key] = pki().server_files(signer);
    // SSLServer reads both files in its constructor, so they must be written by now.
    impl_->served.start(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
}

HttpsServer::~HttpsServer() {
    // Joins the thread before impl_ is freed, because the handlers use Served through a raw
    // pointer.
    impl_->served.stop();
}

void HttpsServer::serve(const std::string& path, std::string body, int status, HttpHeaders headers) {
    impl_->served.add(
        path,
        Route{.kind = Route::Kind::body, .status = status, .body = std::move(body), .headers = std::move(headers)});
}

void HttpsServer::serve_chunked(const std::string& path, std::string body, std::size_t piece) {
    impl_->served.add(path, Route{.kind = Route::Kind::chunked, .body = std::move(body), .piece = piece});
}

void HttpsServer::serve_cut(const std::string& path, std::string body) {
    // The whole body goes out before the drop, so the missing closing chunk is the client's only
    // sign that something is wrong.
    impl_->served.add(path, Route{.kind = Route::Kind::cut, .body = std::move(body), .piece = 65536});
}

void HttpsServer::redirect(const std::string& path, std::string location, int status) {
    impl_->served.add(path, Route{.kind = Route::Kind::redirect, .status = status, .body = std::move(location)});
}

void HttpsServer::hang(const std::string& path) {
    impl_->served.add(path, Route{.kind = Route::Kind::hang});
}

void HttpsServer::stall(const std::string& path, std::string sent) {
    impl_->served.add(path, Route{.kind = Route::Kind::stall, .body = std::move(sent)});
}

bool HttpsServer::wait_for_stalls(const std::string& path, int count) const {
    auto& served = impl_->served;
    std::unique_lock lock(served.mutex);
    // Returns at once when the count has already been reached, so a stall that came before this
    // call is not missed. Looking up an unknown path adds a zero entry, which does no harm under
    // the lock.
    return served.stalled.wait_for(lock, std::chrono::seconds(10), [&] { return served.stalls[path] >= count; });
}

std::string HttpsServer::url(std::string_view path) const {
    // The path is appended as it is and must begin with a slash.
    return "https://127.0.0.1:" + std::to_string(impl_->served.port) + std::string(path);
}

int HttpsServer::port() const {
    return impl_->served.port;
}

const std::string& HttpsServer::ca_pem() const {
    return authority_pem(impl_->signer);
}

int HttpsServer::hits(const std::string& path) const {
    return impl_->served.hit_count(path);
}

std::optional<std::string> HttpsServer::request_header(const std::string& path, const std::string& name) const {
    std::lock_guard lock(impl_->served.mutex);
    auto found = impl_->served.last_headers.find(path);
    if (found == impl_->served.last_headers.end())
        return std::nullopt;
    // httplib compares header names without regard to case, so "host" finds "Host".
    auto header = found->second.find(name);
    if (header == found->second.end())
        return std::nullopt;
    return header->second;
}

struct PlainHttpServer::Impl {
    Served served;
};

PlainHttpServer::PlainHttpServer() : impl_(std::make_unique<Impl>()) {
    impl_->served.start(std::make_unique<httplib::Server>());
}

PlainHttpServer::~PlainHttpServer() {
    impl_->served.stop();
}

void PlainHttpServer::serve(const std::string& path, std::string body) {
    impl_->served.add(path, Route{.kind = Route::Kind::body, .body = std::move(body)});
}

std::string PlainHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->served.port) + std::string(path);
}

int PlainHttpServer::hits(const std::string& path) const {
    return impl_->served.hit_count(path);
}

struct SilentListener::Impl {
    int listener = -1;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    // Kept open until the destructor: closing one would tell the client that the peer had gone,
    // instead of leaving it to wait.
    std::vector<int> connections;
};

SilentListener::SilentListener() : impl_(std::make_unique<Impl>()) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one, which getsockname then reports.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("silent listener: socket set-up failed");
    impl_->listener = fd;
    impl_->port = ntohs(address.sin_port);
    // Takes the raw Impl pointer, which stays valid because the destructor joins the thread before
    // Impl is freed.
    impl_->thread = std::thread([impl = impl_.get()] {
        for (;;) {
            // Blocks without holding the mutex, so accepted() can be called at any time.
            int connection = ::accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return; // the listener was shut down
            std::lock_guard lock(impl->mutex);
            impl->connections.push_back(connection);
        }
    });
}

// The shutdown makes the blocked accept4 fail, which ends the thread. The listener is closed only
// after the join, so the thread cannot call accept4 on a descriptor number that has been reused.
SilentListener::~SilentListener() {
    ::shutdown(impl_->listener, SHUT_RDWR);
    impl_->thread.join();
    ::close(impl_->listener);
    // Needs no lock, since the thread that adds connections has ended.
    for (int connection : impl_->connections)
        ::close(connection);
}

std::string SilentListener::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

// May lag behind the clients: the system completes a connection in the backlog before the thread
// accepts and counts it.
int SilentListener::accepted() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->connections.size());
}

} // namespace pelvaro::test
