/*
 * Tests the HTTPS client against servers started inside the test process: how an agent is built
 * from certificate text, what a request returns, and which German sentence each kind of failure
 * becomes. A typical test registers paths on the server, builds an agent that trusts the server's
 * authority, and calls http_get_limited. The servers count requests, which lets a test prove that
 * an address was not contacted at all and not merely that the call failed. The timeout tests
 * shorten one limit and leave the others long, so the limit that fired can be told apart.
 */
#include "core/update/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "core/update/curl_library.hpp"
#include "tests/support/https_server.hpp"

namespace pelvaro::update {
namespace {

using namespace std::chrono_literals;
using test::HttpsServer;
using test::TestAuthority;

constexpr std::string_view kBadPem = "Das hinterlegte Zertifikat ist kein gültiges PEM-Zertifikat.";
constexpr std::string_view kOnlyHttps = "Es sind nur HTTPS-Adressen erlaubt.";
constexpr std::string_view kTimeout = "Der Server antwortet nicht rechtzeitig.";

std::string text_of(const base::CoreError& error) {
    return base::format_core_error(error);
}

// The error text of a result that must have failed.
template <class T> std::string failure(const Result<T>& result) {
    // A success gives a fixed text instead of reading error(), which holds nothing then. The
    // caller's comparison fails and shows what happened.
    if (result)
        return "(no failure)";
    EXPECT_EQ(result.error().kind(), base::CoreErrorKind::message);
    return text_of(result.error());
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// For texts that make_http_agent is expected to accept; refused texts go to make_http_agent
// directly. The check is an EXPECT because gtest's ASSERT macros return without a value and do not
// compile in a function that returns one.
HttpAgent agent_for(const std::string& pem) {
    auto agent = make_http_agent(pem);
    EXPECT_TRUE(agent) << (agent ? "" : text_of(agent.error()));
    return *agent;
}

TEST(HttpErrorMessage, EveryFailureKindHasItsSentence) {
    using Kind = HttpFailure::Kind;
    // Status 404 has a sentence of its own, while 400 and 503 share one that names the number. The
    // io and other kinds put their text in parentheses; the timeout kind drops it, which the text
    // \"ignored\" would reveal.
    struct Case {
        HttpFailure failure;
        std::string_view text;
    } cases[] = {
        {{.kind = Kind::status, .status = 404}, "Die Datei wurde auf dem Server nicht gefunden (404)."},
        {{.kind = Kind::status, .status = 503}, "Der Server antwortet mit Fehler 503."},
        {{.kind = Kind::status, .status = 400}, "Der Server antwortet mit Fehler 400."},
        {{.kind = Kind::io, .text = "Connection reset by peer (os error 104)"},
         "Keine Verbindung zum Server (Connection reset by peer (os error 104))."},
        {{.kind = Kind::timeout, .text = "ignored"}, kTimeout},
        {{.kind = Kind::resolve}, "Der Server wurde nicht gefunden. Besteht eine Netzwerkverbindung?"},
        {{.kind = Kind::connect}, "Keine Verbindung zum Server."},
        {{.kind = Kind::insecure}, kOnlyHttps},
        {{.kind = Kind::cancelled}, "Der Download wurde abgebrochen."},
        {{.kind = Kind::other, .text = "Maximum (5) redirects followed"},
         "Sichere Verbindung fehlgeschlagen (Maximum (5) redirects followed)."},
    };
    for (const auto& c : cases) {
        base::CoreError error = http_error_message(c.failure);
        EXPECT_EQ(error.kind(), base::CoreErrorKind::message);
        EXPECT_EQ(text_of(error), c.text);
    }
}

TEST(MakeHttpAgent, BlankTextKeepsThePublicRoots) {
    // The last text consists of a no-break space and an em space, so blank is meant in the Unicode
    // sense and not just for ASCII.
    for (std::string_view text : {"", "  \n\t\r\n ", "\u00a0\u2003"}) {
        auto agent = make_http_agent(text);
        ASSERT_TRUE(agent) << "text: [" << text << "]";
        // No certificate of its own is how an agent says that it uses the public roots.
        EXPECT_FALSE(agent->root_certificate());
        EXPECT_EQ(agent->connect_timeout(), 10'000ms);
        EXPECT_EQ(agent->head_timeout(), 20'000ms);
        EXPECT_EQ(agent->stall_timeout(), 30'000ms);
    }
}

TEST(MakeHttpAgent, RefusesTextsWithoutACertificate) {
    // The certificate markers alone are not enough: the first text has no valid Base64 between
    // them, the second has valid Base64 that holds no certificate.
    const std::string broken = "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n";
    const std::string garbage_der = "-----BEGIN CERTIFICATE-----\nAAECAwQFBgcICQ==\n-----END CERTIFICATE-----\n";
    for (const std::string& text : {test::private_key_pem(), std::string("hello"), broken, garbage_der})
        EXPECT_EQ(failure(make_http_agent(text)), kBadPem) << text;
}

TEST(MakeHttpAgent, TakesTheFirstCertificateAfterOtherSections) {
    // The key block comes first and must be skipped. The authority called second stands before the
    // one called first, so the result shows that the place in the text decides.
    std::string text = test::private_key_pem() + test::authority_pem(TestAuthority::second) +
                       test::authority_pem(TestAuthority::first);
    auto agent = make_http_agent(text);
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->root_certificate(), test::authority_pem(TestAuthority::second));
}

class HttpClientTest : public ::testing::Test {
protected:
    HttpsServer server;
    // Needs the server's authority, so it has to stay declared after server.
    HttpAgent agent = agent_for(server.ca_pem());
};

TEST_F(HttpClientTest, FetchesABodyAsPelvaro) {
    server.serve("/manifests/stable.json", R"({"versions":[]})");
    auto body = http_get_limited(agent, server.url("/manifests/stable.json"), 4096);
    ASSERT_TRUE(body) << text_of(body.error());
    EXPECT_EQ(*body, R"({"versions":[]})");
    EXPECT_EQ(server.request_header("/manifests/stable.json", "User-Agent"), "Pelvaro");
}

TEST_F(HttpClientTest, LimitAllowsExactlyItsBytes) {
    // The two bodies lie on either side of the limit: 1024 bytes are still allowed, 1025 are
    // refused and not cut to fit.
    server.serve("/1024.sig", std::string(1024, 's'));
    server.serve("/1025.sig", std::string(1025, 's'));
    auto exact = http_get_limited(agent, server.url("/1024.sig"), 1024);
    ASSERT_TRUE(exact) << text_of(exact.error());
    EXPECT_EQ(exact->size(), 1024u);
    EXPECT_TRUE(starts_with(failure(http_get_limited(agent, server.url("/1025.sig"), 1024)),
                            "Sichere Verbindung fehlgeschlagen ("));
}

TEST_F(HttpClientTest, ErrorStatusesBecomeTheirSentences) {
    server.serve("/gone", "no", 410);
    // Nothing is registered under /missing, so the redirect ends in a 404. The status of the last
    // answer counts, not that of the redirect.
    server.redirect("/moved", "/missing");
    EXPECT_EQ(failure(http_get_limited(agent, server.url("/missing"), 100)),
              "Die Datei wurde auf dem Server nicht gefunden (404).");
    EXPECT_EQ(failure(http_get_limited(agent, server.url("/moved"), 100)),
              "Die Datei wurde auf dem Server nicht gefunden (404).");
    EXPECT_EQ(failure(http_get_limited(agent, server.url("/gone"), 100)), "Der Server antwortet mit Fehler 410.");
}

TEST_F(HttpClientTest, ABodyCutShortIsAFailedRead) {
    server.serve_cut("/cut", std::string(100'000, 'c'));
    // The limit is ten times the announced body, so the failure can come from the early end alone.
    EXPECT_TRUE(starts_with(failure(http_get_limited(agent, server.url("/cut"), 1'000'000)),
                            "Sichere Verbindung fehlgeschlagen ("));
}

TEST_F(HttpClientTest, FollowsFiveRedirectsAndRefusesTheSixth) {
    // /hop/0 -> /hop/1 -> ... -> /hop/N -> /target; relative and absolute targets mixed.
    auto chain = [&](const std::string& name, int hops) {
        // With 5 hops, /five/0 to /five/4 each redirect once and the last leads to /five/target.
        // Even steps send a relative address with 302, odd steps an absolute one with 308, so both
        // forms are resolved within one chain.
        for (int i = 0; i < hops; ++i) {
            std::string next = i + 1 < hops ? "/" + name + "/" + std::to_string(i + 1) : "/" + name + "/target";
            server.redirect("/" + name + "/" + std::to_string(i), i % 2 == 0 ? next : server.url(next),
                            i % 2 == 0 ? 302 : 308);
        }
        server.serve("/" + name + "/target", "arrived");
        return server.url("/" + name + "/0");
    };
    auto five = http_get_limited(agent, chain("five", 5), 100);
    ASSERT_TRUE(five) << text_of(five.error());
    EXPECT_EQ(*five, "arrived");

    EXPECT_EQ(failure(http_get_limited(agent, chain("six", 6), 100)),
              "Sichere Verbindung fehlgeschlagen (Maximum (5) redirects followed).");
    // The fifth redirect leads to /six/5, which is still requested. Its answer is the sixth
    // redirect, and that is not followed, so the target sees no request.
    EXPECT_EQ(server.hits("/six/5"), 1);
    EXPECT_EQ(server.hits("/six/target"), 0);
}

TEST_F(HttpClientTest, PlainHttpIsNeverAsked) {
    test::PlainHttpServer plain;
    plain.serve("/file", "insecure");
    // These start at an allowed HTTPS address and leave it by a redirect, so the scheme has to be
    // checked at each hop and not just for the address passed in.
    server.redirect("/to-http", plain.url("/file"));
    server.redirect("/to-ftp", "ftp://127.0.0.1/file");

    EXPECT_EQ(failure(http_get_limited(agent, plain.url("/file"), 100)), kOnlyHttps);
    EXPECT_EQ(failure(http_get_limited(agent, server.url("/to-http"), 100)), kOnlyHttps);
    EXPECT_EQ(failure(http_get_limited(agent, server.url("/to-ftp"), 100)), kOnlyHttps);
    // Counts both attempts, the direct one and the redirected one: neither reached the plain
    // server. The next check shows that the redirect itself was fetched.
    EXPECT_EQ(plain.hits("/file"), 0);
    EXPECT_EQ(server.hits("/to-http"), 1);
}

TEST_F(HttpClientTest, MalformedAddressIsAFailedSecureConnection) {
    for (std::string_view address : {"", "not an address", "https://"})
        EXPECT_TRUE(starts_with(failure(http_get_limited(agent, address, 100)), "Sichere Verbindung fehlgeschlagen ("))
            << address;
}

TEST(HttpClientTrust, OnlyTheFirstCertificateOfTheTextIsTrusted) {
    // Uses the authority that is not the fixture's usual partner here, so the order in the
    // certificate text decides whether the server is accepted.
    HttpsServer server(TestAuthority::second);
    server.serve("/file", "body");
    const std::string& first = test::authority_pem(TestAuthority::first);
    const std::string& second = test::authority_pem(TestAuthority::second);

    auto refused = http_get_limited(agent_for(first + second), server.url("/file"), 100);
    EXPECT_TRUE(starts_with(failure(refused), "Sichere Verbindung fehlgeschlagen (")) << failure(refused);
    // The connection is given up before a request is sent, so the server has nothing to count.
    EXPECT_EQ(server.hits("/file"), 0);

    // A blank text selects the public roots, and the test authority is not among them.
    auto public_roots = http_get_limited(agent_for(""), server.url("/file"), 100);
    EXPECT_TRUE(starts_with(failure(public_roots), "Sichere Verbindung fehlgeschlagen ("));

    // The same two certificates in the other order now work, which rules out that the text as a
    // whole was at fault above.
    auto trusted = http_get_limited(agent_for(second + first), server.url("/file"), 100);
    ASSERT_TRUE(trusted) << text_of(trusted.error());
    EXPECT_EQ(*trusted, "body");
}

TEST(HttpClientTimeouts, AServerThatNeverAnswersTheHeadTimesOut) {
    HttpsServer server;
    server.hang("/slow");
    // The first value limits connecting, the second the wait for the response head. Connecting
    // keeps its long limit, so the head limit is the one that fires.
    HttpAgent agent = agent_for(server.ca_pem()).with_timeouts(10'000ms, 300ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(http_get_limited(agent, server.url("/slow"), 100)), kTimeout);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(server.hits("/slow"), 1); // the request was sent: the head is what never came
    // The lower bound shows that the client really waited; the upper one shows that the shortened
    // limit applied and not the default.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, kHeadTimeout);
}

TEST(HttpClientTimeouts, ABodyThatStopsComingStalls) {
    HttpsServer server;
    // Covers both places where a body can stop: directly after the head, and after 5000 bytes have
    // arrived.
    server.stall("/after-head");
    server.stall("/in-body", std::string(5000, 'x'));
    // The head does arrive in both cases, so the head limit is met and the stall limit ends the
    // request. The result has its own message, not the general timeout sentence.
    HttpAgent agent = agent_for(server.ca_pem()).with_stall_timeout(300ms);
    for (const char* path : {"/after-head", "/in-body"})
        EXPECT_EQ(failure(http_get_limited(agent, server.url(path), 100'000)),
                  "Sichere Verbindung fehlgeschlagen (no data received for 300 ms).")
            << path;
}

TEST(HttpClientTimeouts, AListenerThatNeverSpeaksTimesOutConnecting) {
    test::SilentListener listener;
    // The listener needs no certificate because it sends nothing. The head limit stays at 20
    // seconds, so a quick failure must come from the connect limit.
    HttpAgent agent = agent_for(test::authority_pem(TestAuthority::first)).with_timeouts(300ms, 20'000ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(http_get_limited(agent, listener.url("/file"), 100)), kTimeout);
    auto waited = std::chrono::steady_clock::now() - started;
    // The TCP connection did succeed, so the connect limit also covers the TLS handshake that
    // follows it.
    EXPECT_EQ(listener.accepted(), 1);
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, kConnectTimeout);
}

TEST(HttpClientConnect, AClosedPortIsNoConnection) {
    // A port that was free a moment ago and has no listener now.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system to pick a free one at bind.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Reads back which port was picked. This must happen before the socket is closed.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    std::string url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/file";
    // A blank certificate text is enough, as the connection is refused before any certificate is
    // looked at.
    EXPECT_EQ(failure(http_get_limited(agent_for(""), url, 100)), "Keine Verbindung zum Server.");
}

// libcurl is opened on the first request; one that cannot be opened, or is not libcurl, is a clear
// failure instead of a crash on the first call.
TEST(CurlLibraryTest, OpensLibcurlAndSaysWhyAnotherLibraryWillNotDo) {
    auto curl = open_curl_library("libcurl.so.4");
    ASSERT_TRUE(curl) << curl.error();
    // Stands for the table of function pointers that opening the library fills in.
    EXPECT_NE(curl->easy_setopt, nullptr);

    auto none = open_curl_library("libcurl-missing.so.4");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("libcurl-missing.so.4 ist nicht zu laden: ")) << none.error();

    // The math library loads without trouble but has no curl functions, so this reaches the symbol
    // lookup, whereas the missing file above fails earlier. The message names the function that
    // was not found.
    auto other = open_curl_library("libm.so.6");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "libm.so.6 ist zu alt: curl_global_init fehlt");
}

} // namespace
} // namespace pelvaro::update
