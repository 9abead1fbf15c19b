#include "app/shell/gtk/ipc_request.hpp"

#include <gtest/gtest.h>

namespace pelvaro::app {
namespace {

using base::json::Value;

constexpr std::string_view kPage = "pelvaro://localhost/index.html";

// An absent header reads as an empty string, so a check for a concrete value fails on it.
std::string header(const SchemeAnswer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers)
        if (key == name)
            return value;
    return {};
}

// A request that passes every check; tests change single fields of it. Address and body come in as
// views, so their text must live until the request has been read. A temporary string built inside
// the call lasts to the end of that full expression, which covers a read_ipc_request around it.
IpcRequest request(std::string_view uri = "ipc://localhost/get_settings", std::string_view body = "{}") {
    return {.method = "POST",
            .uri = uri,
            .origin = "pelvaro://localhost",
            .page_uri = kPage,
            .label = "main",
            .content_type = "text/plain;charset=UTF-8",
            .body = body};
}

// Pages and commands have different schemes, so the browser lets a page read an answer only if
// this header names the page's origin. Refusals need it too, or the page would see a bare network
// error instead of the text.
void expect_readable_by_the_app(const SchemeAnswer& answer) {
    EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), "pelvaro://localhost");
    EXPECT_EQ(header(answer, "Content-Type"), "application/json");
}

TEST(IpcOrigin, OnlyTheAppsOwnPagesMayCall) {
    struct Case {
        std::optional<std::string_view> origin;
        std::string_view page;
        bool allowed;
    };
    // Origin and page address must both fit. The origin is compared as exact text, so a trailing
    // slash or capitals fail, while the page may carry a path and a fragment. A request without an
    // origin passes when its page is the app's.
    const Case cases[] = {
        {"pelvaro://localhost", "pelvaro://localhost/index.html#overlay", true},
        {std::nullopt, "pelvaro://localhost/index.html", true},
        {"pelvaro://localhost", "pelvaro://localhost", true},
        {"null", "pelvaro://localhost/index.html", false}, // data: and about:blank send "null"
        {"http://localhost:1420", "pelvaro://localhost/index.html", false},
        {"pelvaro://localhost.example", "pelvaro://localhost/index.html", false},
        {"pelvaro://localhost/", "pelvaro://localhost/index.html", false},
        {"PELVARO://localhost", "pelvaro://localhost/index.html", false},
        {"pelvaro://localhost", "about:blank", false},
        {"pelvaro://localhost", "data:text/html,<p>x</p>", false},
        {"pelvaro://localhost", "https://example.com/", false},
        {"pelvaro://localhost", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipc_origin_allowed(c.origin, c.page), c.allowed) << c.origin.value_or("<none>") << " " << c.page;
}

TEST(IpcCommandName, ComesFromThePathDecoded) {
    // The name is the path without its leading slash, query and fragment. %3A and %7C become ":"
    // and "|", so the escaped and the plain spelling of a plugin command both work, and "50%25"
    // gives "50%". An empty path, a longer or different host and another scheme give no name.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"ipc://localhost/get_settings", "get_settings"},
        {"ipc://localhost/plugin%3Aevent%7Clisten", "plugin:event|listen"},
        {"ipc://localhost/plugin:window|close", "plugin:window|close"},
        {"ipc://localhost/list_log?x=1#y", "list_log"},
        {"ipc://localhost/50%25", "50%"},
        {"ipc://localhost/bad%zz%4", "bad%zz%4"}, // no valid escape: kept as sent
        {"ipc://localhost/", std::nullopt},
        {"ipc://localhost", std::nullopt},
        {"ipc://localhostx/get_settings", std::nullopt},
        {"ipc://other/get_settings", std::nullopt},
        {"pelvaro://localhost/get_settings", std::nullopt},
    };
    for (const auto& [uri, name] : cases)
        EXPECT_EQ(ipc_command_name(uri), name) << uri;
}

TEST(IpcRequestRead, AGoodRequestBecomesTheCallOfItsWindow) {
    auto read = read_ipc_request(request("ipc://localhost/list_log", R"({"level":null,"search":"x"})"), false);
    ASSERT_TRUE(std::holds_alternative<IpcCommand>(read));
    const auto& call = std::get<IpcCommand>(read);
    EXPECT_EQ(call.label, "main");
    EXPECT_EQ(call.command, "list_log");
    ASSERT_TRUE(std::holds_alternative<Value>(call.arguments));
    EXPECT_EQ(std::get<Value>(call.arguments).at("search"), "x");

    // No body is no arguments; raw bytes stay bytes for the dispatcher to judge.
    auto empty = std::get<IpcCommand>(read_ipc_request(request("ipc://localhost/get_settings", ""), false));
    EXPECT_EQ(std::get<Value>(empty.arguments), Value::object());
    IpcRequest bytes = request("ipc://localhost/import_profiles", "\x01\x02");
    // The content type decides how the body is read: with text/plain these two bytes would be
    // parsed as JSON and refused.
    bytes.content_type = "application/octet-stream";
    auto raw = std::get<IpcCommand>(read_ipc_request(bytes, false));
    // The order in the variant matters to callers: arguments are either a JSON value or bytes,
    // never both.
    ASSERT_TRUE(std::holds_alternative<IpcBytes>(raw.arguments));
    EXPECT_EQ(std::get<IpcBytes>(raw.arguments).bytes, (std::vector<std::uint8_t>{1, 2}));
}

TEST(IpcRequestRead, RefusalsComeAtOnceWithTheirStatus) {
    struct Case {
        std::string name;
        IpcRequest request;
        int status;
        std::string body;
    };
    // Each copy differs from the good request in one field, so the status can only come from that
    // field.
    IpcRequest foreign = request();
    foreign.origin = "null";
    IpcRequest no_window = request();
    no_window.label = std::nullopt;
    IpcRequest foreign_page = request();
    foreign_page.page_uri = "about:blank";
    IpcRequest get = request();
    get.method = "GET";
    // 403 is for the wrong caller, 405 for the wrong method, 404 for an address without a command
    // and 400 for arguments that cannot be read. An empty body here means that the text is not
    // compared in the loop.
    const Case cases[] = {
        {"foreign origin", foreign, 403, R"("Diese Seite darf Pelvaro nicht aufrufen.")"},
        {"not a window of the program", no_window, 403, R"("Diese Seite darf Pelvaro nicht aufrufen.")"},
        {"foreign page", foreign_page, 403, R"("Diese Seite darf Pelvaro nicht aufrufen.")"},
        {"GET", get, 405, R"("Befehle kommen nur als POST an.")"},
        {"no command", request("ipc://localhost/"), 404, R"("Unter ipc://localhost/ gibt es keinen Befehl.")"},
        {"broken JSON", request("ipc://localhost/list_log", "{\"level\":"), 400, ""},
    };
    for (const Case& c : cases) {
        // The benchmark's routes are asked for here, which must not soften any refusal.
        auto read = read_ipc_request(c.request, true);
        ASSERT_TRUE(std::holds_alternative<SchemeAnswer>(read)) << c.name;
        const auto& answer = std::get<SchemeAnswer>(read);
        EXPECT_EQ(answer.status, c.status) << c.name;
        if (!c.body.empty()) {
            EXPECT_EQ(answer.body, c.body) << c.name;
        }
        // The body is always one JSON string the page can show.
        auto text = base::json::parse(answer.body);
        ASSERT_TRUE(text && text->is_string()) << c.name << ": " << answer.body;
        expect_readable_by_the_app(answer);
    }
    // The text goes on after the colon, so only its fixed opening is compared. It names the
    // command whose arguments failed.
    auto broken = std::get<SchemeAnswer>(read_ipc_request(request("ipc://localhost/list_log", "{\"level\":"), false));
    EXPECT_TRUE(broken.body.starts_with(R"("Die Argumente von list_log sind kein gültiges JSON: )")) << broken.body;
}

TEST(IpcRequestRead, PreflightIsAnsweredForTheAppOnly) {
    // Browsers send OPTIONS ahead of a cross-origin POST whose content type is not one of the
    // simple ones, such as application/octet-stream. The POST follows only if this answer allows
    // the Content-Type header.
    IpcRequest options = request();
    options.method = "OPTIONS";
    auto answer = std::get<SchemeAnswer>(read_ipc_request(options, false));
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(header(answer, "Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(header(answer, "Access-Control-Allow-Headers"), "Content-Type");
    expect_readable_by_the_app(answer);

    // The origin is checked for the preflight too, so a foreign page is turned away before it can
    // send a command.
    options.origin = "http://evil.example";
    EXPECT_EQ(std::get<SchemeAnswer>(read_ipc_request(options, false)).status, 403);
}

TEST(IpcRequestRead, TheBenchRoutesExistOnlyWhenAskedFor) {
    // The routes need two things, being compiled in and being asked for by the caller. This test
    // can only cover the second.
    if (!bench_routes_built())
        GTEST_SKIP() << "a build without the benchmark's routes (ipc_request_release_test checks that)";
    // The reader answers this itself, so the echo never reaches the dispatcher.
    auto echo = read_ipc_request(request("ipc://localhost/__bench_echo"), true);
    ASSERT_TRUE(std::holds_alternative<SchemeAnswer>(echo));
    EXPECT_EQ(std::get<SchemeAnswer>(echo).status, 200);
    EXPECT_EQ(std::get<SchemeAnswer>(echo).body, "null");

    // The main thread's CPU time so far, in microseconds: it only grows.
    auto cpu = [] {
        auto read = read_ipc_request(request("ipc://localhost/__bench_main_cpu"), true);
        EXPECT_TRUE(std::holds_alternative<SchemeAnswer>(read));
        const auto& answer = std::get<SchemeAnswer>(read);
        EXPECT_EQ(answer.status, 200);
        auto value = base::json::parse(answer.body);
        EXPECT_TRUE(value && value->is_number()) << answer.body;
        // ASSERT macros cannot be used in a lambda that returns a value, so an unreadable answer
        // becomes -1.0, which the check for at least 0.0 below catches.
        return value && value->is_number() ? value->get<double>() : -1.0;
    };
    const double before = cpu();
    // The volatile counter keeps the compiler from removing the loop, so CPU time is really spent
    // between the two readings.
    for (volatile int i = 0; i < 5'000'000; i = i + 1) {
    }
    EXPECT_GT(cpu(), before);
    EXPECT_GE(before, 0.0);

    // Otherwise they are ordinary names, which the dispatcher does not know.
    for (const char* name : {"__bench_echo", "__bench_main_cpu"}) {
        auto plain = read_ipc_request(request(std::string("ipc://localhost/") + name), false);
        ASSERT_TRUE(std::holds_alternative<IpcCommand>(plain)) << name;
        EXPECT_EQ(std::get<IpcCommand>(plain).command, name);
    }

    // And a foreign page gets no echo either.
    IpcRequest foreign = request("ipc://localhost/__bench_echo");
    // The caller is checked before the benchmark's routes are looked at, so asking for them opens
    // nothing to other pages.
    foreign.origin = "null";
    EXPECT_EQ(std::get<SchemeAnswer>(read_ipc_request(foreign, true)).status, 403);
}

TEST(IpcAnswer, ResultIs200AndRefusalIs400BothAsJson) {
    auto ok = ipc_resolved_answer(base::json::parse(R"({"theme":"dark-violet","n":[1,2]})").value());
    EXPECT_EQ(ok.status, 200);
    // The keys come back as they were written, "theme" before "n". A JSON type that sorts its keys
    // would put "n" first and fail here.
    EXPECT_EQ(ok.body, R"({"theme":"dark-violet","n":[1,2]})");
    expect_readable_by_the_app(ok);
    // A command without a result still sends a body the page can parse.
    EXPECT_EQ(ipc_resolved_answer(Value(nullptr)).body, "null");

    auto refused = ipc_rejected_answer(Value("Command nope not found"));
    EXPECT_EQ(refused.status, 400);
    // The message is encoded as JSON, so it arrives with its quotes and the page can parse
    // refusals and results alike.
    EXPECT_EQ(refused.body, R"("Command nope not found")");
    expect_readable_by_the_app(refused);
}

} // namespace
} // namespace pelvaro::app
