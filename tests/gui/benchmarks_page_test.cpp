// The benchmarks page in a real WebKitGTK window of this process, on a virtual display, with the
// real App behind it on folders of the test's own: stored runs in the history table, a run's
// detail with its charts and what the analysis found, both comparison tabs, and the live card of a
// run of a fake game whose frames vokt-sim publishes as RTSS; each at the wide and the narrow
// layout, as a screenshot.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/loop/automation_loop.hpp"
#include "core/base/text.hpp"
#include "core/bench/benchmark_store.hpp"
#include "core/engine/profile_store.hpp"
#include "tests/gui/main_window_fixture.hpp"
#include "tests/support/run_program.hpp"

namespace pelvaro::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The wide layout, and one pixel below the sidebar's breakpoint.
constexpr int kWidths[] = {1280, 1023};

// What the conditions below read in the page; installed once the page is ready.
constexpr const char* kPageHelpers = R"JS(
const q = (selector, root = document) => [...root.querySelectorAll(selector)];
window.__bench = {
  nav: (label) => document.querySelector(`nav[aria-label=Bereiche] button[aria-label="${label}"]`),
  heading: (text) => q("[data-testid=page-area] h1").some((h) => h.textContent.trim() === text),
  tab: (label) => q("[role=tab]").find((t) => t.textContent.trim() === label),
  chosen: (label) => window.__bench.tab(label)?.getAttribute("aria-selected") === "true",
  nameButton: (name) => q("table tr button").find((b) => b.textContent.trim() === name),
  dialog: (name) => q("dialog[open]").find(
    (d) => document.getElementById(d.getAttribute("aria-labelledby"))?.textContent.trim() === name),
  charts: (root) => q("svg:not([data-icon])", root).filter(
    (svg) => svg.getBoundingClientRect().width > 0 && svg.querySelector("path, polyline, rect, line")),
  text: (root = document.body) => root.innerText,
  // Nothing is cut off: the page area, and an open dialog's body, never scroll sideways; a table
  // may scroll inside its own box.
  fits: () => [document.querySelector("[data-testid=page-area]"), document.querySelector("dialog[open] > div")]
    .every((box) => !box || box.scrollWidth <= box.clientWidth + 1),
};
return "ok";
)JS";

// Keeps what has to be undone: the tests put a ticking thread, started programs and the simulated
// game's name into the members, and TearDown ends them even when an assertion has cut the test
// short. So a test fills a member before, or as soon as, the thing it stands for exists.
class BenchmarksPage : public MainWindowTest {
protected:
    static void SetUpTestSuite() { start_suite("bench"); }
    static void TearDownTestSuite() { end_suite(); }

    void SetUp() override {
        MainWindowTest::SetUp();
        // A fatal assertion in the base class returns only from its own SetUp, so without this
        // check the helpers would be sent to a page that may not be there.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(run_in_page(view_, kPageHelpers), "ok");
    }

    // The order matters: the ticker uses handle_ and the App, so it ends first; then come the
    // run's threads, the programs that feed the run, the game, and the base class last.
    void TearDown() override {
        stop_ticking();
        if (auto app = handle_ ? handle_->state() : nullptr) {
            // A run still going ends without a trace; its thread's last event needs this loop.
            app->bench_run.with([](app::BenchRun& run) {
                if (run)
                    run->discard->store(true);
            });
            // Asking with a timeout of zero keeps this thread pumping between the questions; one
            // blocking wait would hold up the loop the run's thread waits for. A failure here is
            // not fatal, so the rest is still taken down.
            EXPECT_TRUE(pump_until([&] { return app->bench_threads.wait_idle(0ms); }, kScriptTimeout));
        }
        for (Process& p : started_)
            if (p.running()) {
                kill(p.pid, SIGTERM);
                p.wait(5s);
            }
        // The name is set before the game is started, so a start that failed comes here too.
        if (!game_.empty())
            (void)vokt_sim({"game", "stop", game_});
        MainWindowTest::TearDown();
    }

    // The condition is a JavaScript expression with the helpers as `b`, tried again until it holds
    // or the time is over. Boolean() lets a found element count as true and undefined as false. It
    // goes to fmt as an argument, so its own braces stay as they are.
    bool wait_for(std::string_view condition) {
        const std::string script = fmt::format("const b = window.__bench; return String(Boolean({}));", condition);
        return pump_until([&] { return run_in_page(view_, script) == "true"; }, kScriptTimeout);
    }

    // A function body run in the page with the helpers as `b`.
    std::string in_page(std::string_view body) {
        return run_in_page(view_, fmt::format("const b = window.__bench; {}", body));
    }

    // Clicks what the expression finds; false when it finds nothing.
    bool click(std::string_view element) {
        // 'ok' says only that the element was found: click() on a disabled button does nothing and
        // raises no error. What the click brings about may come later, so callers go on with
        // wait_for.
        return in_page(fmt::format("const e = {}; if (!e) return 'none'; e.click(); return 'ok';", element)) == "ok";
    }

    // The new size may reach the page after set_size has returned, so the page's own measure is
    // waited for. A failed assertion leaves only this helper; the calling test runs on.
    void set_width(int width) {
        ASSERT_TRUE(windows_->set_size("main", static_cast<std::uint32_t>(width), 820).has_value());
        ASSERT_TRUE(wait_for(fmt::format("window.innerWidth === {} && window.innerHeight === 820", width)))
            << run_in_page(view_, "return window.innerWidth + 'x' + window.innerHeight;");
    }

    // The picture is taken before the check, so there is one to look at when the check fails.
    // fits() lets one pixel pass: a box with 1000 px inside may have a scroll width of 1001, not
    // of 1002.
    void screenshot(const std::string& name) {
        screenshot_window(name);
        EXPECT_EQ(in_page("return String(b.fits());"), "true") << name << ": something is wider than the window";
    }

    // The tabs at the top of the page area, so what they show is on screen.
    void scroll_to_tabs() {
        EXPECT_EQ(in_page("const t = document.querySelector('[role=tablist]'); if (!t) return 'none'; "
                          "t.scrollIntoView({ block: 'start' }); return 'ok';"),
                  "ok");
    }

    void open_benchmarks() {
        ASSERT_TRUE(click("b.nav('Benchmarks')"));
        ASSERT_TRUE(wait_for("b.heading('Benchmarks')")) << page_text();
    }

    // Runs vokt-sim to its end and returns its exit code and output. A program that has to keep
    // going, as the RTSS publisher does, is started with start_program instead.
    test::ProgramRun vokt_sim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", (root_ / "sim").string()});
        return test::run_program(VOKT_SIM_PATH, args);
    }

    // The automation loop's ticks, a second apart as while a run records, on a thread of this
    // test's; the events they send need the main loop this thread pumps.
    void start_ticking() {
        // Set before the thread starts, since its loop would end at once on finding false.
        ticking_ = true;
        ticker_ = std::thread([this] {
            auto app = handle_->state();
            auto state = app::start_loop_state(system::open_system_monitor(), base::system_clock());
            const app::TickInputs inputs;
            while (ticking_) {
                app::automation_tick(state, inputs, *handle_, *app);
                // Ten sleeps of 100 ms in place of one second, so a stop is noticed within about
                // 100 ms. The tick's own time comes on top.
                for (int i = 0; i < 10 && ticking_; ++i)
                    std::this_thread::sleep_for(100ms);
            }
        });
    }
    void stop_ticking() {
        ticking_ = false;
        if (ticker_.joinable()) {
            // A tick may wait for the main loop to send its events.
            std::atomic<bool> joined = false;
            // A second thread does the blocking join while this one keeps pumping; a plain join
            // here could wait for ever on a tick that itself waits for the main loop.
            std::thread joiner([&] {
                ticker_.join();
                joined = true;
            });
            pump_until([&] { return joined.load(); }, kScriptTimeout);
            joiner.join();
        }
    }

    std::atomic<bool> ticking_ = false;
    std::thread ticker_;
    std::vector<Process> started_;
    std::string game_;
};

// The figures all follow from the one rate over 600 s. At 144 fps that makes 86,400 frames, a low1
// of 118.08, a min_fps of 100.8 and an average frame time of 6.94 ms. A rate of 0 divides by zero,
// so the caller has to replace the result.
bench::Stats stats_at(double fps) {
    return {
        .frames = static_cast<std::uint64_t>(fps * 600),
        .avg_fps = fps,
        .low1 = fps * 0.82,
        .low01 = fps * 0.74,
        .min_fps = fps * 0.7,
        .max_fps = fps * 1.12,
        .frametime_avg = 1000 / fps,
        .frametime_p99 = 1000 / (fps * 0.8),
        .longest = 1000 / (fps * 0.6),
    };
}

// Ten minutes of readings, a second apart, with loads and temperatures that move.
std::vector<bench::Sample> readings(double cpu) {
    std::vector<bench::Sample> out;
    for (int t = 0; t < 600; ++t) {
        // The sine turns once in about 251 s (2π × 40), so ten minutes hold more than two waves.
        // With cpu at 42 the load moves between 34 and 50.
        const double wave = std::sin(t / 40.0);
        out.push_back({.t = t + 0.5,
                       .cpu = cpu + 8 * wave,
                       .ram_gb = 11.2 + 0.4 * wave,
                       .gpu = 88 + 6 * std::cos(t / 25.0),
                       .cpu_temp = 63 + 4 * wave,
                       .gpu_temp = 71 + 3 * std::cos(t / 60.0),
                       .core = cpu + 30,
                       .vram_gb = 6.1});
    }
    return out;
}

std::vector<bench::AppUsage> programs() {
    // 64 bits wide, since 5600 MiB is 5,872,025,600 bytes and does not fit a 32-bit product.
    constexpr std::uint64_t kMiB = 1 << 20;
    return {
        {"Nachtfahrt", "Nachtfahrt.exe", "game", "", 38.2, 61.0, 5200 * kMiB, 5600 * kMiB, 1},
        {"Browser", "browser.exe", "known", "Viele offene Tabs belegen CPU und RAM.", 6.4, 18.5, 1900 * kMiB,
         2300 * kMiB, 14},
        {"Sprachchat", "voicechat.exe", "known", "", 2.1, 6.0, 420 * kMiB, 450 * kMiB, 3},
        {"Cloud-Speicher", "cloudsync.exe", "unknown", "", 3.6, 22.0, 310 * kMiB, 330 * kMiB, 2},
        {"Desktop-Fenster-Manager", "dwm.exe", "protected", "Teil von Windows.", 1.8, 4.2, 120 * kMiB, 130 * kMiB, 1},
    };
}

bench::Benchmark stored_run(std::string id, std::string name, std::string at, double fps, std::string source,
                            const engine::Profile* profile) {
    // Fills in a complete run; the test takes out again what its import goes without. With no
    // profile given, the two profile fields keep their defaults.
    bench::Benchmark b;
    b.id = std::move(id);
    b.name = std::move(name);
    b.created_at = std::move(at);
    b.game = "Nachtfahrt";
    if (profile) {
        b.profile_id = profile->id;
        b.profile_name = profile->name;
    }
    b.source = std::move(source);
    b.duration = 600;
    b.stats = stats_at(fps);
    b.samples = readings(fps > 130 ? 42 : 51);
    b.conditions = bench::Conditions{"Windows 11 Pro 24H2",    "Simulierte CPU mit 8 Kernen",
                                     "Simulierte Grafikkarte", "32.0.15.6094",
                                     "Höchstleistung",         {"Spielmodus"},
                                     {"Browser (6,4 % CPU)"},  "0.12.0"};
    b.apps = programs();
    // The 6,4 % is the browser's figure from programs(), and the conditions above name it too.
    // Change the three together, or the detail contradicts itself.
    b.findings = {
        {"warn", "Browser belegt CPU", "Im Schnitt 6,4 % CPU während der Messung. Schließe ihn vor dem Spielen."},
        {"ok", "Genug Arbeitsspeicher frei", "Der RAM lag nie über 75 %."}};
    return b;
}

// Frames that drift slowly around the rate, with a stutter now and then.
std::vector<double> steady_frames(double fps, double seconds) {
    std::vector<double> frames;
    // At 144 fps the base is 6.94 ms, and the sine moves it between about 6.39 and 7.50 ms. Every
    // 4001st frame, from the first on, gets 2.5 times the base on top, about 24 ms in all. Over
    // 600 s that is 86,400 frames with 22 such stutters.
    const double base = 1000.0 / fps;
    for (std::size_t i = 0; i < static_cast<std::size_t>(fps * seconds); ++i)
        frames.push_back(base * (1.0 + 0.08 * std::sin(static_cast<double>(i) / 9000.0)) +
                         (i % 4001 == 0 ? 2.5 * base : 0.0));
    return frames;
}

// The runs go straight into the App's database before the page is opened, so it has them to read.
// Each width then takes the same way: table, detail, both comparisons.
TEST_F(BenchmarksPage, StoredRunsTheirDetailAndBothComparisonsShowAtBothLayouts) {
    auto app = handle_->state();
    auto profiles = engine::load_profiles(*app->db);
    ASSERT_TRUE(profiles.has_value());
    ASSERT_GE(profiles->size(), 2u);
    const engine::Profile& first = (*profiles)[0];
    const engine::Profile& second = (*profiles)[1];
    // Two runs of one profile, one of another, one without profile, an import and a system analysis.
    const std::string detailed = "Nachtfahrt 20.12.2026 20:00";
    // Each run is paired with the rate its frames are made from. The first profile has two runs
    // and the second has one, which gives the profile comparison its two sides.
    std::vector<std::pair<bench::Benchmark, double>> runs{
        {stored_run("gui-1", detailed, "2026-12-20T20:00:00+01:00", 144, "rtss", &first), 144},
        {stored_run("gui-2", "Nachtfahrt 19.12.2026 21:30", "2026-12-19T21:30:00+01:00", 139, "rtss", &first), 139},
        {stored_run("gui-3", "Nachtfahrt 18.12.2026 19:10", "2026-12-18T19:10:00+01:00", 121, "presentmon", &second),
         121},
        {stored_run("gui-4", "Nachtfahrt 17.12.2026 18:00", "2026-12-17T18:00:00+01:00", 117, "rtss", nullptr), 117},
    };
    bench::Benchmark imported =
        stored_run("gui-5", "Nachtfahrt CapFrameX", "2026-12-16T17:00:00+01:00", 128, "csv", nullptr);
    // This run keeps its figures and frames but loses all that was recorded around them, so the
    // table also holds a run without those parts.
    imported.conditions.reset();
    imported.samples.clear();
    imported.apps.clear();
    imported.findings.clear();
    runs.emplace_back(imported, 128);
    bench::Benchmark analysis =
        stored_run("gui-6", "Analyse System 15.12.2026 16:00", "2026-12-15T16:00:00+01:00", 0, "analysis", nullptr);
    analysis.game = "System";
    // The rate of 0 left infinite frame times behind in stats_at (1000 / 0), so the figures go
    // back to their defaults.
    analysis.stats = {};
    runs.emplace_back(analysis, 0);
    for (const auto& [run, fps] : runs)
        ASSERT_TRUE(bench::insert_benchmark(*app->db, run, fps > 0 ? steady_frames(fps, 600) : std::vector<double>{})
                        .has_value());

    open_benchmarks();
    for (const int width : kWidths) {
        SCOPED_TRACE(fmt::format("at {} px", width));
        set_width(width);
        ASSERT_TRUE(click("b.nav('Dashboard')"));
        ASSERT_TRUE(wait_for("b.heading('Dashboard')"));
        open_benchmarks();

        // The history: every run in the table, under the tab "Messungen".
        ASSERT_TRUE(wait_for(fmt::format("b.chosen('Messungen') && document.querySelectorAll('table tr button').length "
                                         ">= {} && b.nameButton('{}')",
                                         runs.size(), detailed)))
            << "Die Tabelle erschien nicht: keine Tabelle mit den gespeicherten Messungen unter dem Reiter "
               "„Messungen“.\n"
            << page_text();
        // Asked again after each view has come up, so a failure points to the view where the error
        // first showed.
        EXPECT_EQ(errors(), "[]");
        screenshot(fmt::format("bench-{}-list.png", width));
        scroll_to_tabs();
        screenshot(fmt::format("bench-{}-list-table.png", width));

        // A run's detail: its analysis result on top, then its figures and charts.
        ASSERT_TRUE(click(fmt::format("b.nameButton('{}')", detailed)));
        // The dialog is found by its title, which is the run's name. Only drawings with a width
        // above zero and a shape inside count as charts; icons are left out.
        ASSERT_TRUE(wait_for(fmt::format("b.dialog('{}') && b.charts(b.dialog('{}')).length >= 3 && "
                                         "b.text(b.dialog('{}')).includes('Programme während der Messung')",
                                         detailed, detailed, detailed)))
            << "Die Detailansicht erschien nicht mit drei Diagrammen und dem Ergebnis der Analyse.\n"
            << page_text();
        EXPECT_EQ(errors(), "[]");
        screenshot(fmt::format("bench-{}-detail.png", width));
        // This text is itself a format string, so the braces meant for JavaScript are doubled; in
        // scroll_to_tabs they are single.
        ASSERT_EQ(in_page(fmt::format("const h = [...b.dialog('{}').querySelectorAll('h2, h3, h4')].find((e) => "
                                      "e.textContent.trim() === 'Frametime'); if (!h) return 'none'; "
                                      "h.scrollIntoView({{ block: 'start' }}); return 'ok';",
                                      detailed)),
                  "ok")
            << "Der Abschnitt „Frametime“ fehlt in der Detailansicht.";
        screenshot(fmt::format("bench-{}-detail-charts.png", width));
        ASSERT_TRUE(
            click(fmt::format("b.dialog('{}').querySelector('header button[aria-label=\"Schließen\"]')", detailed)));
        // The dialog has to be gone first: fits() would measure it as well, and b.text() would
        // still hold its words.
        ASSERT_TRUE(wait_for("!document.querySelector('dialog[open]')"));

        // The comparisons: two runs, and the runs of two profiles.
        ASSERT_TRUE(click("b.tab('Messungen vergleichen')")) << "Der Reiter „Messungen vergleichen“ fehlt.";
        // The test chooses no runs here, so the tab must come up with two already chosen.
        ASSERT_TRUE(wait_for("b.chosen('Messungen vergleichen') && b.text().includes('FPS im Vergleich') && "
                             "b.charts(document.querySelector('[data-testid=page-area]')).length >= 1"))
            << "Der Vergleich zweier Messungen erschien nicht.\n"
            << page_text();
        EXPECT_EQ(errors(), "[]");
        scroll_to_tabs();
        screenshot(fmt::format("bench-{}-compare-runs.png", width));
        ASSERT_TRUE(click("b.tab('Profile vergleichen')")) << "Der Reiter „Profile vergleichen“ fehlt.";
        ASSERT_TRUE(
            wait_for("b.chosen('Profile vergleichen') && b.text().includes('FPS im Vergleich') && "
                     "[...document.querySelectorAll('option')].some((o) => o.textContent.includes('Messungen)')) && "
                     "b.charts(document.querySelector('[data-testid=page-area]')).length >= 1"))
            << "Der Vergleich zweier Profile erschien nicht.\n"
            << page_text();
        EXPECT_EQ(errors(), "[]");
        scroll_to_tabs();
        screenshot(fmt::format("bench-{}-compare-profiles.png", width));
        // The next width expects this tab to be the chosen one when it looks at the table.
        ASSERT_TRUE(click("b.tab('Messungen')"));
    }
}

TEST_F(BenchmarksPage, TheLiveCardFollowsARunOfAFakeGameAtBothLayouts) {
    // The process id in the name, as in Messspiel4242.exe, keeps test processes running side by
    // side from meeting each other's game.
    game_ = fmt::format("Messspiel{}.exe", getpid());
    auto game = vokt_sim({"game", "start", game_});
    ASSERT_EQ(game.exit_code, 0) << game.err;
    const std::string pid(base::trim(game.out));
    started_.push_back(
        start_program({VOKT_SIM_PATH, "--dir", (root_ / "sim").string(), "rtss", pid, "144"}, {}, root_ / "rtss.txt"));
    // A run can start only once a tick has seen the game, so the ticker has to be going before the
    // first request.
    start_ticking();
    open_benchmarks();

    // Started through the command as soon as the loop has seen the game and RTSS publishes.
    const std::string request =
        fmt::format(R"({{ exe: "{}", game: "Messspiel", source: "rtss", seconds: 600, delay: 0 }})", game_);
    std::string answer = call("bench_start", request);
    // Up to 150 further tries, 200 ms apart, make about 30 s. An answer that does not begin with
    // 200 counts as not ready yet; the assertion after the loop shows the last one.
    for (int i = 0; i < 150 && !answer.starts_with("200 "); ++i) {
        settle(200ms);
        answer = call("bench_start", request);
    }
    ASSERT_EQ(answer, "200 null");

    for (const int width : kWidths) {
        SCOPED_TRACE(fmt::format("at {} px", width));
        set_width(width);
        ASSERT_TRUE(wait_for("b.text().includes('Messspiel wird gemessen') && b.text().includes('Aufzeichnung läuft') "
                             "&& /\\d+ FPS, [\\d.]+ Frames/.test(b.text())"))
            << "Die Karte der laufenden Messung erschien nicht.\n"
            << page_text();
        // It follows the run: the seconds go on.
        const std::string seconds = "(/(\\d+) von 600 s/.exec(b.text()) ?? [])[1]";
        // From "12 von 600 s" the expression takes 12, which is kept and compared as text.
        const std::string before = in_page(fmt::format("return String({});", seconds));
        ASSERT_TRUE(wait_for(fmt::format("String({}) !== '{}'", seconds, before)))
            << "Die Messkarte bleibt bei " << before << " s stehen.\n"
            << page_text();
        EXPECT_EQ(errors(), "[]");
        screenshot(fmt::format("bench-{}-live.png", width));
    }
    // The run is set to 600 s and could outlast the test, so it is stopped here. The wait follows
    // because the card may go later than the answer comes.
    EXPECT_EQ(call("bench_stop", "{ discard: true }"), "200 null");
    ASSERT_TRUE(wait_for("!b.text().includes('Messspiel wird gemessen')")) << page_text();
}

} // namespace
} // namespace pelvaro::gui
