// pelvaro-test-host: the real App on a data folder and simulated machine of its own, its pages and
// IPC over loopback HTTP, so a browser can drive the frontend without the GTK shell. Test use only.
//
//     pelvaro-test-host [--port N]
//
// Prints one line "pelvaro-test-host port=N token=T" once it listens. The token (PELVARO_TEST_TOKEN,
// else random) guards the control routes under /__test/.

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "app/commands/update_commands.hpp"
#include "app/compose/command_bodies.hpp"
#include "app/compose/setup.hpp"
#include "app/config/app_context.hpp"
#include "app/ipc/dispatcher.hpp"
#include "app/ipc/events.hpp"
#include "app/ipc/shell_commands.hpp"
#include "app/loop/automation_loop.hpp"
#include "app/shell/gtk/app_origin.hpp"
#include "app/shell/gtk/asset_answer.hpp"
#include "app/shell/gtk/process_self_info.hpp"
#include "core/bench/benchmark_store.hpp"
#include "tests/host/host_ports.hpp"

namespace pelvaro::host {
namespace {

constexpr std::string_view kWindowHeader = "X-Pelvaro-Window";
constexpr std::string_view kTokenHeader = "X-Pelvaro-Test-Token";
// A long-poll ends empty after this; the page asks again at once.
constexpr std::chrono::seconds kPollWait{20};

// Hands the answer of a command to the HTTP thread that waits for it.
// The answer as the text it is sent as, written on the command's thread: a copy of the value
// would cost as much as writing it, for a list of long runs hundreds of milliseconds.
class PromisedAnswer final : public app::Responder {
public:
    explicit PromisedAnswer(std::promise<std::pair<bool, std::string>>& promise) : promise_(promise) {}
    void resolve(const Value& result) override { promise_.set_value({true, base::json::write_compact(result)}); }
    void reject(const Value& error) override { promise_.set_value({false, base::json::write_compact(error)}); }

private:
    std::promise<std::pair<bool, std::string>>& promise_;
};

// The machine's clock, except that each tick the tests ask for lies a detection interval after
// the last one, so that every such tick looks for games.
class TickClock final : public base::Clock {
public:
    base::WallTime wall_now() const override { return base::system_clock().wall_now(); }
    base::MonoTime mono_now() const override {
        std::lock_guard lock(mutex_);
        return base::system_clock().mono_now() + offset_;
    }
    void sleep_for(std::chrono::milliseconds duration) const override { base::system_clock().sleep_for(duration); }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        offset_ += by;
    }

private:
    mutable std::mutex mutex_;
    std::chrono::milliseconds offset_{0};
};

// The automation loop's state between the ticks the tests ask for.
struct Ticks {
    std::mutex mutex;
    TickClock clock;
    std::optional<app::LoopState> state;
};

struct Host {
    HostWindows windows;
    HostTray tray;
    HostNotify notify;
    app::Hotkeys hotkeys; // grabs nothing: there is no display
    HostDialogs dialogs;
    HostLoginAutostart login_autostart;
    HostLauncher launcher;
    app::ProcessSelfInfo self;
    HostEventLoop loop;
    app::AppHandle handle{app::Ports{windows, tray, notify, hotkeys, dialogs, login_autostart, launcher, self, loop}};
    app::CommandBodies bodies = app::builtin_command_bodies();
    app::AppContext context;
    std::string token;
    std::string page_origin; // "http://127.0.0.1:N", where the pages come from
    Ticks ticks;

    Host(int argc, char** argv, app::AppContext context_, std::string token_)
        : self(argc, argv), context(std::move(context_)), token(std::move(token_)) {}
};

std::string random_token() {
    std::random_device random;
    return fmt::format("{:08x}{:08x}{:08x}{:08x}", random(), random(), random(), random());
}

// The page's origin may read the answers; nobody else gets CORS.
void allow_page(const Host& host, const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Origin") == host.page_origin) {
        res.set_header("Access-Control-Allow-Origin", host.page_origin);
        res.set_header("Vary", "Origin");
    }
}

void json_answer(httplib::Response& res, int status, const Value& value) {
    res.status = status;
    res.set_content(base::json::write_compact(value), "application/json");
}

void serve_asset(const Host& host, const httplib::Request& req, httplib::Response& res) {
    auto answer = app::answer_asset_request(host.context, std::string(app::kAppOrigin) + req.path);
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        if (name != "Content-Type")
            res.set_header(name, value);
    res.set_content(answer.body, answer.content_type);
}

void serve_command(Host& host, const httplib::Request& req, httplib::Response& res) {
    allow_page(host, req, res);
    // The webview refuses other origins; so does the host.
    if (req.has_header("Origin") && req.get_header_value("Origin") != host.page_origin)
        return json_answer(res, 403, Value("Anfrage von fremder Herkunft abgelehnt."));
    const std::string label = req.get_header_value(std::string(kWindowHeader));
    if (label.empty())
        return json_answer(res, 400, Value(fmt::format("Die Kopfzeile {} fehlt.", kWindowHeader)));
    const std::string command = req.path.substr(1);

    app::IpcPayload arguments = Value::object();
    if (!req.body.empty()) {
        if (auto parsed = base::json::parse(req.body))
            arguments = std::move(*parsed);
        else
            arguments = app::IpcBytes{{req.body.begin(), req.body.end()}};
    }
    std::promise<std::pair<bool, std::string>> promise;
    auto answered = promise.get_future();
    auto responder = std::make_unique<PromisedAnswer>(promise);
    if (app::is_shell_command(command)) {
        const Value* json = std::get_if<Value>(&arguments);
        app::route_shell_command(label, command, json ? *json : Value(nullptr), host.handle, std::move(responder));
    } else {
        app::handle_ipc_call(app::IpcCall{.command = command,
                                          .arguments = std::move(arguments),
                                          .window = label,
                                          .responder = std::move(responder)},
                             host.handle, host.bodies);
    }
    auto [ok, text] = answered.get();
    res.status = ok ? 200 : 400;
    res.body = std::move(text);
    res.set_header("Content-Type", "application/json");
}

void serve_events(Host& host, const httplib::Request& req, httplib::Response& res) {
    allow_page(host, req, res);
    const std::string label = req.get_param_value("label");
    if (label.empty())
        return json_answer(res, 400, Value("label fehlt"));
    std::uint64_t after = 0;
    try {
        after = std::stoull(req.has_param("after") ? req.get_param_value("after") : "0");
    } catch (const std::exception&) {
        return json_answer(res, 400, Value("after ist keine Zahl"));
    }
    host.windows.page_seen(label);
    Value batch = Value::array();
    for (const HostEvent& event : host.windows.events_after(label, after, kPollWait))
        batch.push_back({{"seq", event.seq}, {"name", event.name}, {"payload", event.payload}});
    json_answer(res, 200, batch);
}

// --- the control routes of the tests -------------------------------------------------------

bool token_ok(const Host& host, const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value(std::string(kTokenHeader)) == host.token)
        return true;
    json_answer(res, 403, Value("Falsches Test-Token."));
    return false;
}

std::optional<Value> body_object(const httplib::Request& req, httplib::Response& res) {
    auto parsed = base::json::parse(req.body.empty() ? "{}" : req.body);
    if (!parsed || !parsed->is_object()) {
        json_answer(res, 400, Value("Der Inhalt ist kein JSON-Objekt."));
        return std::nullopt;
    }
    return std::move(*parsed);
}

void control_reset(Host& host, httplib::Response& res) {
    host.windows.reset();
    host.notify.reset();
    host.dialogs.reset();
    host.launcher.reset();
    host.loop.reset();
    json_answer(res, 200, nullptr);
}

// {event, payload, label?}: without a label the program's own sending decides who gets it.
void control_emit(Host& host, const Value& body, httplib::Response& res) {
    if (!body.contains("event") || !body["event"].is_string())
        return json_answer(res, 400, Value("event fehlt"));
    const std::string event = body["event"].get<std::string>();
    const Value payload = body.value("payload", Value(nullptr));
    if (body.contains("label") && body["label"].is_string())
        (void)host.windows.emit(body["label"].get<std::string>(), event, base::json::write_compact(payload));
    else
        app::send_event(host.handle, event, payload);
    json_answer(res, 200, nullptr);
}

// {kind: "chosen" | "cancelled" | "not_local", path?, error?}: the next dialog's answer.
void control_dialog(Host& host, const Value& body, httplib::Response& res) {
    const std::string kind = body.value("kind", "");
    if (kind == "chosen")
        host.dialogs.queue(app::DialogChoice::chosen(body.value("path", "")));
    else if (kind == "cancelled")
        host.dialogs.queue(app::DialogChoice::cancelled());
    else if (kind == "not_local")
        host.dialogs.queue(app::DialogChoice::not_local(body.value("error", "")));
    else
        return json_answer(res, 400, Value("kind ist chosen, cancelled oder not_local"));
    json_answer(res, 200, nullptr);
}

// One pass of the automation loop, one detection interval after the last: it samples, feeds the
// windows and looks for games as the loop's own tick does.
void control_tick(Host& host, httplib::Response& res) {
    auto app = host.handle.state();
    if (!app)
        return json_answer(res, 500, Value("Pelvaro ist noch nicht bereit."));
    std::lock_guard lock(host.ticks.mutex);
    if (!host.ticks.state)
        host.ticks.state = app::start_loop_state(system::open_system_monitor(), host.ticks.clock);
    host.ticks.clock.advance(app::kDetectionEvery);
    app::TickInputs inputs{.clock = host.ticks.clock};
    const app::TickOutcome out = app::automation_tick(*host.ticks.state, inputs, host.handle, *app);
    json_answer(res, 200,
                {
                    {"detected", out.detected},
                    {"mainShown", out.main_shown},
                    {"overlayWanted", out.overlay_wanted},
                    {"sleepMs", out.sleep.count()},
                });
}

// {benchmark, fps?, seconds?}: stores a run as a finished measurement would, with frames at a
// steady rate wavering by a tenth (none without fps), so pages can be tried on many long runs.
void control_benchmark(Host& host, const Value& body, httplib::Response& res) {
    auto app = host.handle.state();
    if (!app)
        return json_answer(res, 500, Value("Pelvaro ist noch nicht bereit."));
    bench::Benchmark record;
    if (auto read = bench::read_json(body.value("benchmark", Value(nullptr)), record); !read)
        return json_answer(res, 400, Value(base::format_core_error(read.error())));
    std::vector<double> frames;
    const double fps = body.value("fps", 0.0);
    const double seconds = body.value("seconds", record.duration);
    if (fps > 0 && seconds > 0) {
        const auto count = static_cast<std::size_t>(fps * seconds);
        frames.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            frames.push_back(1000.0 / fps * (1.0 + 0.1 * static_cast<double>(i % 7) / 6.0 - 0.05));
    }
    if (auto stored = bench::insert_benchmark(*app->db, record, frames); !stored)
        return json_answer(res, 500, Value(base::format_core_error(stored.error())));
    json_answer(res, 200, nullptr);
}

void control_state(Host& host, httplib::Response& res) {
    json_answer(res, 200,
                {
                    {"windows", host.windows.state()},
                    {"notifications", host.notify.state()},
                    {"dialogs", host.dialogs.state()},
                    {"launcher", host.launcher.state()},
                    {"tray", host.tray.state()},
                    {"exitCodes", host.loop.state()},
                });
}

void add_routes(httplib::Server& server, Host& host) {
    server.Options(".*", [&host](const httplib::Request& req, httplib::Response& res) {
        allow_page(host, req, res);
        res.set_header("Access-Control-Allow-Methods", "GET, POST");
        res.set_header("Access-Control-Allow-Headers", fmt::format("Content-Type, {}", kWindowHeader));
        res.status = 204;
    });
    server.Post("/__test/tick", [&host](const httplib::Request& req, httplib::Response& res) {
        if (token_ok(host, req, res))
            control_tick(host, res);
    });
    server.Post("/__test/(reset|emit|dialog|benchmark)", [&host](const httplib::Request& req, httplib::Response& res) {
        if (!token_ok(host, req, res))
            return;
        auto body = body_object(req, res);
        if (!body)
            return;
        const std::string what = req.matches[1];
        if (what == "reset")
            control_reset(host, res);
        else if (what == "emit")
            control_emit(host, *body, res);
        else if (what == "benchmark")
            control_benchmark(host, *body, res);
        else
            control_dialog(host, *body, res);
    });
    server.Get("/__test/state", [&host](const httplib::Request& req, httplib::Response& res) {
        if (token_ok(host, req, res))
            control_state(host, res);
    });
    server.Get("/events",
               [&host](const httplib::Request& req, httplib::Response& res) { serve_events(host, req, res); });
    server.Post("/[^/]+",
                [&host](const httplib::Request& req, httplib::Response& res) { serve_command(host, req, res); });
    server.Get(".*", [&host](const httplib::Request& req, httplib::Response& res) { serve_asset(host, req, res); });
}

// PELVARO_TEST_UPDATE_KEY (Base64 Ed25519) stands in for the key of the build, so a test can sign
// its own server's manifests; app_info then tells the pages that this build takes updates.
void take_update_key(app::CommandBodies& bodies) {
    const char* key = std::getenv("PELVARO_TEST_UPDATE_KEY");
    if (!key || !*key)
        return;
    app::add_update_commands(bodies, app::UpdateBuild{.public_key = key});
    auto info = bodies.at(*app::find_command("app_info"));
    bodies.set("app_info", [info](app::CommandInputs& in) -> app::Result<Value> {
        auto value = TRY(info(in));
        value["updateKey"] = true;
        return value;
    });
}

// PELVARO_TEST_TOOL_HOST ("127.0.0.1:PORT") stands in for the analysis programs' code host, and
// PELVARO_TEST_TOOL_CA_FILE names the root certificate that host's server presents.
void take_tool_host(app::AppHandle& handle) {
    const char* tool_host = std::getenv("PELVARO_TEST_TOOL_HOST");
    auto app = handle.state();
    if (!tool_host || !*tool_host || !app)
        return;
    app->tool_sites.code_host_api = tool_host;
    app->tool_sites.code_host_web = tool_host;
    if (const char* ca_file = std::getenv("PELVARO_TEST_TOOL_CA_FILE"); ca_file && *ca_file) {
        std::ifstream in(ca_file, std::ios::binary);
        app->tool_sites.certificate_text.assign(std::istreambuf_iterator<char>(in), {});
    }
}

// A data folder and simulated machine of the host's own unless the caller named them.
void own_folders() {
    if (std::getenv("VOKT_DATA_DIR") && std::getenv("VOKT_SIM_DIR"))
        return;
    std::string pattern = (std::filesystem::temp_directory_path() / "pelvaro-test-host-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        fmt::print(stderr, "pelvaro-test-host: kein temporärer Ordner: {}\n", std::strerror(errno));
        std::exit(1);
    }
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "sim");
    setenv("VOKT_DATA_DIR", (root / "data").c_str(), 0);
    setenv("VOKT_SIM_DIR", (root / "sim").c_str(), 0);
}

int run(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
    }
    own_folders();
    auto context = app::generate_app_context();
    if (!context) {
        fmt::print(stderr, "pelvaro-test-host: {}\n", base::format_core_error(context.error()));
        return 1;
    }
    const char* given_token = std::getenv("PELVARO_TEST_TOKEN");
    Host host(argc, argv, std::move(*context), given_token && *given_token ? given_token : random_token());
    take_update_key(host.bodies);
    // No automation loop of its own: its ticks would send events the tests did not ask for. The
    // tests drive the program through its commands and the control routes, ticks included.
    app::setup_app(std::nullopt, host.handle, [](app::AppHandle&) -> app::Result<void> { return {}; });
    take_tool_host(host.handle);

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    add_routes(server, host);
    port = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port <= 0) {
        fmt::print(stderr, "pelvaro-test-host: kein Port frei\n");
        return 1;
    }
    host.page_origin = fmt::format("http://127.0.0.1:{}", port);
    fmt::print("pelvaro-test-host port={} token={}\n", port, host.token);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}

} // namespace
} // namespace pelvaro::host

int main(int argc, char** argv) {
    return pelvaro::host::run(argc, argv);
}
