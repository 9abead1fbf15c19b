/*
 * Runs whole ticks of the automation loop against a fake clock while a simulated game really
 * starts and stops as a process. A test stores a profile, starts the game, moves the clock to a
 * chosen offset and ticks, then reads the outcome from the database, the fake shell and the
 * simulated machine. One test ends at the question to the user; the other goes on through
 * activation, the end of the game and the restore. Nothing happens between ticks, since the loop
 * advances only when a test calls it.
 */
#include "app/loop/automation_loop.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/base/text.hpp"
#include "core/engine/plan.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/system/measures/measures.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/log_rows.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::app {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using test::must;

// The loop's ticks on a fake clock against the simulated machine, the real process table and a
// fake game started by vokt-sim.
class LoopRoad : public test::SimTest {
protected:
    // The base set-up comes first because the paths below are built from its directory. The
    // process id in the game's name keeps test processes running at the same time from seeing or
    // stopping each other's game.
    void SetUp() override {
        SimTest::SetUp();
        game = fmt::format("Schleife{}.exe", getpid());
        app =
            std::make_shared<App>(must(store::open_database(dir / "data/pelvaro.db")),
                                  engine::new_engine(VOKT_HELPER_PATH, {}), dir / "data", "/opt/pelvaro", std::nullopt);
        shell.handle.manage(app);
        // Loaded, changed and stored back, so settings not named here keep their values.
        auto settings = store::load_settings(*app->db);
        settings.game_detection = true;
        settings.notify_game = true;
        settings.notify_restore = true;
        must(store::store_settings(*app->db, settings));
        state = start_loop_state(system::open_system_monitor(), clock);
    }
    // Runs after a failed assertion too, so no game process outlives its test. It stops the game
    // before the base class tears down, and ignores the exit code because a test may have stopped
    // the game already.
    void TearDown() override {
        vokt_sim({"game", "stop", game});
        SimTest::TearDown();
    }
    // Puts the simulation's directory in front of the command: {"game", "stop", x} becomes --dir
    // <dir>/sim game stop x.
    int vokt_sim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", (dir / "sim").string()});
        return test::run_program(VOKT_SIM_PATH, args).exit_code;
    }

    // Two measures this program may change itself and two that need administrator rights.
    engine::Profile profile(engine::AutoMode mode, bool consent) {
        auto p = engine::new_default_profile("Schleife", "", "bolt", "#8B5CF6", "custom");
        p.games = {{"Absturz", game}};
        for (auto id : {"win.transparency", "gaming.mouse", "svc.search", "svc.sysmain"})
            p.measures.push_back({id, true});
        p.auto_mode = mode;
        return must(engine::store_profile(*app->db, p, consent));
    }

    // Takes an offset from the loop's start, not a step: after tick_at(500ms), tick_at(3s)
    // advances the clock by 2500 ms. Offsets within a test must therefore not decrease.
    TickOutcome tick_at(std::chrono::milliseconds at) {
        clock.advance(at - std::chrono::duration_cast<std::chrono::milliseconds>(clock.mono_now() - state.started));
        return automation_tick(state, inputs, shell.handle, *app);
    }

    std::vector<std::string> rows(std::string_view area) { return test::log_messages(*app->db, area); }
    std::vector<std::string> notifications() const {
        std::vector<std::string> out;
        // The prefix "notify " is seven characters long; what is left reads "title | text".
        for (const auto& line : shell.log)
            if (line.starts_with("notify "))
                out.push_back(line.substr(7));
        return out;
    }
    std::size_t events(std::string_view name) const {
        return std::ranges::count(shell.windows.emitted, name, &test::FakeWindows::Emitted::event);
    }

    // Declared before the inputs, whose initialiser uses it.
    test::FakeClock clock;
    test::FakeShell shell;
    std::shared_ptr<App> app;
    TickInputs inputs{.clock = clock};
    LoopState state;
    std::string game;
};

TEST_F(LoopRoad, AStartedGameOfAnAskingProfileOpensThePrompt) {
    profile(engine::AutoMode::ask, false);
    ASSERT_EQ(vokt_sim({"game", "start", game}), 0);
    tick_at(500ms);
    EXPECT_FALSE(shell.windows.exists("prompt")); // no detection before 2.9 s
    tick_at(3s);

    EXPECT_TRUE(shell.windows.exists("prompt"));
    auto pending = app->pending_prompt.get();
    ASSERT_TRUE(pending.has_value());
    // The question carries the lower-cased name, although the profile and the process are written
    // with a capital.
    EXPECT_EQ((*pending)["exe"], base::ascii_lower(game));
    EXPECT_EQ(rows("Automatik"), (std::vector<std::string>{"Absturz erkannt, Nachfrage angezeigt."}));
    // Asking alone changes nothing: no session exists until the question is answered.
    EXPECT_FALSE(must(engine::active_session(*app->db)).has_value());
}

TEST_F(LoopRoad, ConsentActivatesWithoutAdminRightsAndRestoresAfterTheGame) {
    auto p = profile(engine::AutoMode::auto_, true);
    auto plan = must(engine::build_plan(*app->engine, *app->db, p));
    // Every measure must have something to change. Otherwise the two applied and two omitted
    // measures counted below could come out differently for a reason unrelated to rights.
    for (const auto& item : plan.items)
        ASSERT_EQ(item.state, engine::PlanItemState::change) << item.key;
    auto before = must(system::read_measure("win.transparency")).value;

    ASSERT_EQ(vokt_sim({"game", "start", game}), 0);
    tick_at(3s);

    auto session = must(engine::active_session(*app->db));
    ASSERT_TRUE(session.has_value());
    auto report = must(engine::load_session_report(*app->db, session->id));
    std::vector<std::string> applied;
    for (const auto& item : report.items)
        if (item.status == "applied")
            applied.push_back(item.ref);
    // The order is the report's, not the profile's, which lists win.transparency first.
    EXPECT_EQ(applied, (std::vector<std::string>{"gaming.mouse", "win.transparency"}));
    EXPECT_EQ(rows("Automatik"), (std::vector<std::string>{"2 Maßnahme(n) mit Adminrechten ausgelassen."}));
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{"„Schleife“ ist aktiv | Absturz wurde gestartet. 2 Änderungen ausgeführt."}));
    EXPECT_EQ(events("session-changed"), 1u);
    EXPECT_NE(must(system::read_measure("win.transparency")).value, before);

    // seen running under its profile, then the game ends; ten seconds later the previous state
    // comes back
    tick_at(6s);
    ASSERT_EQ(vokt_sim({"game", "stop", game}), 0);
    // The tick at 9 s is the first to miss the game. At 18 s only 9 s have passed since then and
    // the session holds; at 21 s it is 12 s and the restore runs. Counted from the last sighting
    // at 6 s, the ten seconds would already be over at 18 s, so the wait starts with the first
    // miss.
    for (auto at : {9s, 12s, 15s, 18s}) {
        tick_at(at);
        ASSERT_TRUE(must(engine::active_session(*app->db)).has_value()) << at.count();
    }
    tick_at(21s);
    EXPECT_FALSE(must(engine::active_session(*app->db)).has_value());
    EXPECT_EQ(must(system::read_measure("win.transparency")).value, before);
    EXPECT_EQ(events("restore-report"), 1u);
    // The last entry is the one to read, since the activation's notification comes before it.
    EXPECT_EQ(notifications().back(), "Schleife beendet | Der vorherige Zustand ist wiederhergestellt.");
    EXPECT_EQ(rows("Automatik").back(), "Spiel beendet, stelle den vorherigen Zustand wieder her.");
}

} // namespace
} // namespace pelvaro::app
