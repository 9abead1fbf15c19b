// The real Pelvaro in a virtual display: the benchmark hotkey measures the running game of a profile
// while RTSS publishes its frames, the overlay shows the run, and a second press stops and saves it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/bench/benchmark_store.hpp"
#include "core/engine/profile_store.hpp"
#include "core/store/database.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"
#include "tests/gui/gui_session.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

// After gtest: X11 defines None.
#include <X11/extensions/XTest.h>

namespace pelvaro::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::must;

// A sanitizer build of WebKit's first start is slow.
constexpr auto kStartTimeout = 90s;
const std::string kMainTitle = "Pelvaro";
// overlay_of compares the full title, so the main window of the same process is not taken for the
// overlay.
const std::string kOverlayTitle = "Pelvaro Overlay";

// The condition is asked once more after the loop, so success during the last sleep still counts.
// It also runs again after it has first come true, so a condition that stores what it found must
// bear repeating, and its last result is the one kept.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return done();
}

bool same_pixels(const Screenshot& a, const Screenshot& b) {
    // Pictures of different sizes count as different, which also keeps the loops below inside
    // both.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Pixel p = a.at(x, y), q = b.at(x, y);
            if (p.red != q.red || p.green != q.green || p.blue != q.blue)
                return false;
        }
    return true;
}

// One virtual display serves the whole suite, while each test gets its own folder, simulated
// machine and game name. TearDown also cleans up after a test that stopped at a failed assertion.
class BenchmarkHotkey : public testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay(1600, 1000); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and not a literal.
        char pattern[] = "/tmp/pelvaro-gui-bench-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* dir : {"data", "sim", "home", "config", "share", "cache", "runtime"})
            fs::create_directories(root_ / dir);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        // The process id keeps the game names of test processes running side by side apart.
        game_ = fmt::format("Taste{}.exe", getpid());
        // This process reads the machine the program works on, to know when RTSS is there.
        sim_ = test::open_sim(root_ / "sim");
        platform::use_machine(sim_);
    }

    // The order matters: the programs are ended first, because they work in the folder that is
    // removed last.
    void TearDown() override {
        for (Process& p : started_)
            if (p.running()) {
                kill(p.pid, SIGKILL);
                p.wait(5s);
            }
        (void)vokt_sim({"game", "stop", game_});
        platform::use_machine(nullptr);
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    test::ProgramRun vokt_sim(std::vector<std::string> args) {
        // The folder goes in front of the command, so {"game", "stop", x} runs as "--dir
        // <root>/sim game stop x" and each call reaches the same simulated machine.
        args.insert(args.begin(), {"--dir", (root_ / "sim").string()});
        return test::run_program(VOKT_SIM_PATH, args);
    }

    Process& start(std::vector<std::string> argv) {
        // The log is numbered by the programs started before it: the first writes stderr-0.txt,
        // the second stderr-1.txt.
        const fs::path log = root_ / ("stderr-" + std::to_string(started_.size()) + ".txt");
        started_.push_back(start_program(argv, program_environment(display_->name(), root_), log));
        return started_.back();
    }

    // An overlay that exists but is not viewable counts as absent, so waiting for it means waiting
    // until it shows.
    std::optional<TopLevel> overlay_of(pid_t pid) {
        for (const TopLevel& w : windows_of(display_->x(), pid))
            if (w.title == kOverlayTitle && w.viewable)
                return w;
        return std::nullopt;
    }

    // Each entry becomes "level message", in the order query_log returns them. The area is
    // filtered here, after the limit of 1000 rows over all areas.
    std::vector<std::string> log_of(store::Database& db, std::string_view area) {
        std::vector<std::string> out;
        for (const auto& row : must(store::query_log(db, std::nullopt, "", 1000)))
            if (row.area == area)
                out.push_back(row.level + " " + row.message);
        return out;
    }

    // Ctrl+Alt+B, the default combination of the benchmark action, as physical key codes (evdev + 8).
    void press_benchmark_keys() {
        Display* x = display_->x();
        constexpr unsigned kControlL = 37, kAltL = 64, kB = 56;
        for (unsigned code : {kControlL, kAltL, kB})
            XTestFakeKeyEvent(x, code, True, CurrentTime);
        // The keys are released in reverse, so B goes down and up while both modifiers are held.
        for (unsigned code : {kB, kAltL, kControlL})
            XTestFakeKeyEvent(x, code, False, CurrentTime);
        // XSync sends the buffered events and waits until the server has handled them; without it
        // they could stay in this client's buffer.
        XSync(x, False);
    }

    static VirtualDisplay* display_;
    fs::path root_;
    std::string game_;
    std::shared_ptr<platform::sim::SimMachine> sim_;
    std::deque<Process> started_; // references to its elements stay valid
};

VirtualDisplay* BenchmarkHotkey::display_ = nullptr;

// The profile, the settings, the game and its frames are all in place before Pelvaro starts, so
// the first key press already finds a game to measure.
TEST_F(BenchmarkHotkey, StartsARunOfTheProfilesGameAndASecondPressStopsAndSavesIt) {
    // A profile of the game, and an overlay that shows only the measurement, in game.
    auto db = must(store::open_database(root_ / "data" / "pelvaro.db"));
    auto profile = engine::new_default_profile("Tastenlauf", "", "bolt", "#8B5CF6", "custom");
    profile.games = {{"Tastenspiel", game_}};
    must(engine::store_profile(*db, profile, false));
    auto settings = store::load_settings(*db);
    settings.overlay.enabled = true;
    settings.overlay.only_in_game = true;
    // With the measurement as the only item, a change in the overlay's pixels can be put down to
    // the run.
    settings.overlay.items = {"bench"};
    must(store::store_settings(*db, settings));

    auto game = vokt_sim({"game", "start", game_});
    ASSERT_EQ(game.exit_code, 0) << game.err;
    // The simulator prints the game's process id; it is trimmed because it is passed on as an
    // argument below.
    const std::string pid(base::trim(game.out));
    // This one has to keep publishing during the test, so it goes through start and is killed in
    // TearDown, whereas vokt_sim returns a finished run with its exit code. The 144 is the frame
    // rate expected of the stored run.
    start({VOKT_SIM_PATH, "--dir", (root_ / "sim").string(), "rtss", pid, "144"});
    ASSERT_TRUE(wait_until([] { return system::rtss_running(); })) << "vokt-sim rtss publishes nothing";

    Process& p = start({PELVARO_PATH});
    ASSERT_TRUE(wait_for_window(display_->x(), p.pid, kMainTitle, kStartTimeout)) << p.stderr_text();
    // The loop has seen the game once the overlay it wants for it shows.
    std::optional<TopLevel> idle;
    ASSERT_TRUE(wait_until([&] { return (idle = overlay_of(p.pid)).has_value(); }, kStartTimeout)) << p.stderr_text();

    press_benchmark_keys();
    // The list must match exactly, so a further entry in this area, such as a second start, also
    // fails the wait.
    ASSERT_TRUE(wait_until([&] {
        return log_of(*db, "Benchmark") ==
               std::vector<std::string>{"info Messung von Tastenspiel gestartet (60 s, Quelle rtss)."};
    })) << p.stderr_text();

    // The overlay shows the run in place of its placeholder, and its time goes on.
    const Screenshot placeholder(display_->x(), idle->id);
    // The overlay is looked up anew for each picture, and the result is null while none shows, so
    // the waits below test it before comparing.
    auto overlay_shot = [&]() -> std::unique_ptr<Screenshot> {
        auto now = overlay_of(p.pid);
        return now ? std::make_unique<Screenshot>(display_->x(), now->id) : nullptr;
    };
    std::unique_ptr<Screenshot> first;
    ASSERT_TRUE(wait_until([&] {
        first = overlay_shot();
        return first && !same_pixels(*first, placeholder);
    })) << p.stderr_text();
    // Differing from the first picture shows that the display moves on; differing from the
    // placeholder rules out that it merely fell back to idle.
    ASSERT_TRUE(wait_until([&] {
        auto now = overlay_shot();
        return now && !same_pixels(*now, *first) && !same_pixels(*now, placeholder);
    })) << "the overlay's measurement never moved on";
    ASSERT_TRUE(overlay_shot()->write_png(fs::path(PELVARO_SCREENSHOT_DIR) / "overlay-benchmark.png"));

    press_benchmark_keys();
    std::vector<bench::Benchmark> stored;
    ASSERT_TRUE(wait_until([&] {
        stored = must(bench::load_benchmarks(*db));
        return !stored.empty();
    })) << p.stderr_text();
    ASSERT_EQ(stored.size(), 1u);
    const bench::Benchmark& run = stored[0];
    EXPECT_EQ(run.source, "rtss");
    EXPECT_EQ(run.game, "Tastenspiel");
    // The profile was stored but not activated, so the run carries the game's name from it and no
    // profile id.
    EXPECT_EQ(run.profile_id, std::nullopt) << "no profile was active";
    // The log announced 60 s, so a shorter run shows that it did not simply reach its end.
    EXPECT_LT(run.duration, 60) << "the second press ended it";
    ASSERT_TRUE(run.stats.frames.has_value());
    EXPECT_GT(*run.stats.frames, 0u);
    ASSERT_TRUE(run.stats.avg_fps.has_value());
    EXPECT_NEAR(*run.stats.avg_fps, 144, 5);
    EXPECT_FALSE(run.samples.empty());
    // The newest entry comes first. Exactly these two may stand there, so the second press must
    // not have started another run.
    EXPECT_EQ(log_of(*db, "Benchmark"),
              (std::vector<std::string>{fmt::format("info „{}“ gespeichert.", run.name),
                                        "info Messung von Tastenspiel gestartet (60 s, Quelle rtss)."}));
    EXPECT_TRUE(log_of(*db, "Tastenkürzel").empty());

    // Pelvaro has to end by itself with code 0 within 20 s; the SIGKILL in TearDown is only for
    // programs still running then.
    ASSERT_EQ(kill(p.pid, SIGTERM), 0);
    auto code = p.wait(20s);
    ASSERT_TRUE(code.has_value()) << "still running after SIGTERM";
    EXPECT_EQ(*code, 0) << p.stderr_text();
}

} // namespace
} // namespace pelvaro::gui
