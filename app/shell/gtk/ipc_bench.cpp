/*
 * Measures from inside the page what a get_settings call costs compared with a bare echo, prints
 * the figures and ends the program through a callback. start_ipc_bench only hooks the load signal;
 * the first finished load launches the script, on_done receives its JSON text, and report turns
 * the totals into values per call. One Bench is the user data of both callbacks, so it has to
 * outlive the run. The script throws on an answer that is not ok, which leads to exit code 1.
 */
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
constexpr int kDefaultSpaced = 10;
constexpr int kDefaultGapMs = 2000;
// Splits each round of the CPU measurement: with n = 1000, a round has 100 calls, each caller
// makes floor(100 / 8) = 12, and ten rounds give 12 * 8 * 10 = 960 concurrent calls.
constexpr int kCallers = 8;

// Rounds alternate between the two routes, so a slow stretch of the machine hits both alike.
// The main thread's CPU time comes from the shell itself (the handler runs there), read before
// and after each round of concurrent calls.
constexpr std::string_view kBenchBody = R"JS(
const call = async (command) => {
  const r = await fetch("ipc://localhost/" + command, { method: "POST", body: "{}" });
  if (!r.ok) throw new Error(command + ": " + r.status + " " + (await r.text()));
  return await r.text();
};
const time = async (command, count) => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) await call(command);
  return performance.now() - start;
};
const mainCpu = async () => Number(await call("__bench_main_cpu"));
const concurrent = async (command, each) => {
  const before = await mainCpu();
  await Promise.all(Array.from({ length: callers }, async () => {
    for (let i = 0; i < each; ++i) await call(command);
  }));
  return (await mainCpu()) - before;
};
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
// The page's clock moves in steps (a millisecond here), too coarse for one call. A single call
// starts right on a step, and where it ended between two steps is read from how long the clock
// then takes to reach the next one, counted in turns of a loop that watches it.
const nextStep = () => {
  const now = performance.now();
  let next;
  while ((next = performance.now()) === now);
  return next;
};
const turnsToNextStep = () => {
  const now = performance.now();
  let turns = 0;
  while (performance.now() === now) ++turns;
  return turns;
};
const firstStep = nextStep();
const clockStep = nextStep() - firstStep;
const turnsPerStep = median(Array.from({ length: 25 }, () => (nextStep(), turnsToNextStep())));
const single = async (command) => {
  const start = nextStep();
  await call(command);
  const end = performance.now();
  const left = Math.min(1, turnsToNextStep() / turnsPerStep);
  return end + clockStep * (1 - left) - start;
};

await time("get_settings", 20);
await time("__bench_echo", 20);
const rounds = 10;
const share = Math.max(1, Math.floor(n / rounds));
let command = 0, echo = 0;
for (let round = 0; round < rounds; ++round) {
  command += await time("get_settings", share);
  echo += await time("__bench_echo", share);
}

const each = Math.max(1, Math.floor(share / callers));
let commandCpu = 0, echoCpu = 0;
for (let round = 0; round < rounds; ++round) {
  commandCpu += await concurrent("get_settings", each);
  echoCpu += await concurrent("__bench_echo", each);
}

const spacedCommand = [], spacedEcho = [];
for (let i = 0; i < spaced; ++i) {
  await sleep(gap);
  spacedCommand.push(await single("get_settings"));
  await sleep(gap);
  spacedEcho.push(await single("__bench_echo"));
}

return JSON.stringify({
  calls: share * rounds, command, echo,
  concurrentCalls: each * callers * rounds, commandCpu, echoCpu,
  spaced, spacedCommand: spaced ? median(spacedCommand) : 0, spacedEcho: spaced ? median(spacedEcho) : 0,
  spacedCommandMax: Math.max(0, ...spacedCommand), spacedEchoMax: Math.max(0, ...spacedEcho),
});
)JS";

struct Bench {
    // Split over ten rounds and rounded down, but at least one call a round: 1005 gives 1000
    // calls, 3 gives 10. The script reports the real number, and the averages are taken over that.
    int count = 0;
    // Their times are finer than the page's clock. If a call starts at 50 ms, the clock reads 53
    // when it ends, a step is 1 ms or 1000 turns, and 250 turns remain to the next step, then 0.25
    // of the step is left and the time is 53 + 0.75 - 50 = 3.75 ms. With zero calls, medians and
    // maxima are reported as 0.
    int spaced = 0;
    // Waited before each spaced call of either route, so the defaults take about 2 * 10 * 2000 ms
    // = 40 s.
    int gap_ms = 0;
    std::function<void(int)> exit;
    gulong handler = 0;
    // A later navigation brings another finished load; this flag keeps it from starting the script
    // again.
    bool started = false;
};

// Takes the value only when all of it is a number in range: 12x, a leading space or plus sign, and
// a number too big for int give none, just as an unset variable does.
std::optional<int> count_from_env(const char* name, int min) {
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    std::string_view text(value);
    int count = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (ec != std::errc() || end != text.data() + text.size() || count < min || count > kMaxCount)
        return std::nullopt;
    return count;
}

// A zero denominator occurs, for example, when no spaced calls were asked for; 0 is then printed
// instead of inf or nan.
double ratio(double a, double b) {
    return b > 0 ? a / b : 0.0;
}

void report(const std::string& text, Bench& bench) {
    auto parsed = base::json::parse(text);
    if (!parsed || !parsed->is_object()) {
        fmt::print(stderr, "bench-ipc: unexpected result {}\n", text);
        bench.exit(1);
        return;
    }
    const auto number = [&](const char* key) { return parsed->value(key, 0.0); };
    const double calls = std::max(1.0, number("calls"));
    const double loop_command = number("command") / calls;
    const double loop_echo = number("echo") / calls;
    const double concurrent_calls = std::max(1.0, number("concurrentCalls"));
    // The script sums differences of the main thread's CPU clock in microseconds. Each difference
    // also contains parts of the two calls that read the clock, for both routes alike.
    const double command_cpu = number("commandCpu") / concurrent_calls;
    const double echo_cpu = number("echoCpu") / concurrent_calls;
    const double spaced_command = number("spacedCommand");
    const double spaced_echo = number("spacedEcho");

    fmt::print("loop of awaits, calls: {:.0f} each\n", calls);
    fmt::print("  get_settings: {:.3f} ms per round trip\n", loop_command);
    fmt::print("  bare echo:    {:.3f} ms per round trip\n", loop_echo);
    fmt::print("  ratio get_settings/echo: {:.3f} (goal <= 1.5)\n", ratio(loop_command, loop_echo));
    fmt::print("single calls {} ms apart, median of {} each\n", bench.gap_ms, bench.spaced);
    fmt::print("  get_settings: {:.3f} ms (slowest {:.3f})\n", spaced_command, number("spacedCommandMax"));
    fmt::print("  bare echo:    {:.3f} ms (slowest {:.3f})\n", spaced_echo, number("spacedEchoMax"));
    fmt::print("  ratio get_settings/echo: {:.3f} (goal <= 1.5)\n", ratio(spaced_command, spaced_echo));
    fmt::print("main-thread CPU per call, {} concurrent callers, calls: {:.0f} each\n", kCallers, concurrent_calls);
    fmt::print("  get_settings: {:.1f} µs\n", command_cpu);
    fmt::print("  bare echo:    {:.1f} µs\n", echo_cpu);
    fmt::print("  ratio get_settings/echo: {:.3f} (goal <= 1.5)\n", ratio(command_cpu, echo_cpu));
    fmt::print("json: {{\"loop_command_ms\":{:.4f},\"loop_echo_ms\":{:.4f},\"spaced_command_ms\":{:.4f},"
               "\"spaced_echo_ms\":{:.4f},\"concurrent_command_main_us\":{:.2f},\"concurrent_echo_main_us\":{:.2f}}}\n",
               loop_command, loop_echo, spaced_command, spaced_echo, command_cpu, echo_cpu);
    // Written out before `exit` gets control, in case it ends the process without flushing the
    // buffer. The code is 0 even when a ratio misses the printed goal.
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
    // The names become variables of the script, which runs as the body of an async function and so
    // may use await and return at its top level.
    g_variant_dict_insert(&args, "n", "i", bench->count);
    g_variant_dict_insert(&args, "spaced", "i", bench->spaced);
    g_variant_dict_insert(&args, "gap", "i", bench->gap_ms);
    g_variant_dict_insert(&args, "callers", "i", kCallers);
    webkit_web_view_call_async_javascript_function(view, kBenchBody.data(), static_cast<gssize>(kBenchBody.size()),
                                                   g_variant_dict_end(&args), nullptr, nullptr, nullptr, on_done,
                                                   bench);
}

} // namespace

std::optional<int> ipc_bench_count() {
    return count_from_env(kBenchEnvVar, 1);
}

void start_ipc_bench(WebKitWebView* view, int count, std::function<void(int code)> exit) {
    // Lives as long as the program: the run ends it.
    auto* bench = new Bench{
        .count = count,
        .spaced = count_from_env(kBenchSpacedEnvVar, 0).value_or(kDefaultSpaced),
        .gap_ms = count_from_env(kBenchGapEnvVar, 0).value_or(kDefaultGapMs),
        .exit = std::move(exit),
    };
    // Has to be connected before the page finishes loading, else the run starts only with the next
    // finished load.
    bench->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), bench);
}

} // namespace pelvaro::app
