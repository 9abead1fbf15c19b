#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/engine/engine.hpp"
#include "core/engine/profile_store.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_machine.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::test {

#ifdef VOKT_HELPER_PATH
// A simulated machine, a database with the default profiles and an engine whose helper is the real
// vokt-helper (VOKT_HELPER_PATH of the test program).
class EngineFixture : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        db_path = dir / "data/pelvaro.db";
        db = must(store::open_database(db_path));
        engine = engine::new_engine(VOKT_HELPER_PATH, {});
        must(engine::seed_default_profiles(*db));
    }
    engine::Profile stored(std::string_view name) {
        for (auto& p : must(engine::load_profiles(*db)))
            if (p.name == name)
                return p;
        throw std::runtime_error("no profile named " + std::string(name));
    }
    int vokt_sim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", (dir / "sim").string()});
        return run_program(VOKT_SIM_PATH, args).exit_code;
    }

    std::filesystem::path db_path;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<engine::Engine> engine;
};
#endif

// The simulated machine with a process table of the test's own, an empty database on a fake clock
// (the engine waits on the database's clock) and an engine.
class FakeEngineFixture : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        fake = std::make_shared<FakeMachine>(sim);
        platform::use_machine(fake);
        db = must(store::open_database(dir / "data/pelvaro.db", clock));
        engine = engine::new_engine("C:\\Program Files\\Pelvaro\\vokt-helper.exe", {});
    }

    std::shared_ptr<FakeMachine> fake;
    FakeClock clock;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<engine::Engine> engine;
};

} // namespace pelvaro::test
