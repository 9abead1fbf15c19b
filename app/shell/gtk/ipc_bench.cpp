#include "app/shell/gtk/ipc_bench.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "app/shell/gtk/ipc_request.hpp"
#include "core/base/json.hpp"

namespace pelvaro::app {

namespace {

constexpr int kMaxCount = 1'000'000;

// Rounds alternate between the two routes, so a slow stretch of the machine hits both alike.
constexpr std::string_view kBenchBody = R"JS(
const call = async (command) => {
  const r = await fetch("ipc://localhost/" + command, { method: "POST", body: "{}" });
  if (!r.ok) throw new Error(command + ": " + r.status + " " + (await r.text()));
  await r.text();
};
const time = async (command, count) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) await call(command);
  return performance.now() - start;
};
await time("get_settings", 20);
await time("__bench_echo", 20);
const rounds = 10;
let command = 0, echo = 0;
for (let round = 0; round < rounds; ++round) {
  const share = Math.max(1, Math.floor(n / rounds));
  command += await time("get_settings", share);
  echo += await time("__bench_echo", share);
}
return JSON.stringify({ calls: Math.max(1, Math.floor(n / rounds)) * rounds, command, echo });
)JS";

struct Bench {
    int count = 0;
    std::function<void(int)> exit;
    gulong handler = 0;
    bool started = false;
};

void report(const std::string& text, Bench& bench) {
    auto parsed = base::json::parse(text);
    if (!parsed || !parsed->is_object()) {
        fmt::print(stderr, "bench-ipc: unexpected result {}\n", text);
        bench.exit(1);
        return;
    }
    const double calls = std::max(1.0, parsed->value("calls", 1.0));
    const double command = parsed->value("command", 0.0) / calls;
    const double echo = parsed->value("echo", 0.0) / calls;
    fmt::print("calls: {:.0f} each\n", calls);
    fmt::print("get_settings: {:.3f} ms per round trip\n", command);
    fmt::print("bare echo:    {:.3f} ms per round trip\n", echo);
    fmt::print("ratio get_settings/echo: {:.3f} (goal <= 1.5)\n", echo > 0 ? command / echo : 0.0);
    std::fflush(stdout);
    bench.exit(0);
}

void on_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* bench = static_cast<Bench*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        fmt::print(stderr, "bench-ipc: {}\n", error ? error->message : "no result");
        if (error)
            g_error_free(error);
        bench->exit(1);
        return;
    }
    char* text = jsc_value_to_string(value);
    report(text ? text : "", *bench);
    g_free(text);
    g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* bench = static_cast<Bench*>(data);
    if (event != WEBKIT_LOAD_FINISHED || bench->started)
        return;
    bench->started = true;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "n", "i", bench->count);
    webkit_web_view_call_async_javascript_function(view, kBenchBody.data(), static_cast<gssize>(kBenchBody.size()),
                                                   g_variant_dict_end(&args), nullptr, nullptr, nullptr, on_done,
                                                   bench);
}

} // namespace

std::optional<int> ipc_bench_count() {
    const char* value = std::getenv(kBenchEnvVar);
    if (!value)
        return std::nullopt;
    std::string_view text(value);
    int count = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (ec != std::errc() || end != text.data() + text.size() || count < 1 || count > kMaxCount)
        return std::nullopt;
    return count;
}

void start_ipc_bench(WebKitWebView* view, int count, std::function<void(int code)> exit) {
    // Lives as long as the program: the run ends it.
    auto* bench = new Bench{.count = count, .exit = std::move(exit)};
    bench->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), bench);
}

} // namespace pelvaro::app
