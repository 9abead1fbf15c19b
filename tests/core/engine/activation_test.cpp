#include "core/engine/activation.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/engine/plan.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/restore.hpp"
#include "core/store/log.hpp"
#include "core/system/measures/measures.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using base::json::json_equal;
using base::json::Value;
using test::error_text;
using test::must;

class Activation : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        db_path = dir / "data/pelvaro.db";
        db = must(store::open_database(db_path));
        engine = new_engine(VOKT_HELPER_PATH, {});
        must(seed_default_profiles(*db));
    }
    Profile stored(std::string_view name) {
        for (auto& p : must(load_profiles(*db)))
            if (p.name == name)
                return p;
        throw std::runtime_error("no profile");
    }
    std::map<std::string, Value> read_all(const std::vector<std::string>& ids) {
        std::map<std::string, Value> values;
        for (const auto& id : ids)
            values[id] = must(system::read_measure(id)).value;
        return values;
    }
    static std::vector<std::string> change_keys(const Plan& plan) {
        std::vector<std::string> keys;
        for (const auto& i : plan.items)
            if (i.state == PlanItemState::change)
                keys.push_back(i.key);
        return keys;
    }
    int vokt_sim(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", (dir / "sim").string()});
        return test::run_program(VOKT_SIM_PATH, args).exit_code;
    }

    std::filesystem::path db_path;
    std::unique_ptr<store::Database> db;
    std::unique_ptr<Engine> engine;
};

// The main road: plan, activate, someone else changes one value, restore.
TEST_F(Activation, ApplyRecordAndRestoreWithAConflict) {
    auto profile = stored("Maximale Performance");
    profile.measures.push_back({"gpu.hags", true});
    profile.measures.push_back({"svc.search", true});
    profile = must(store_profile(*db, profile, false));
    std::vector<std::string> ids;
    for (const auto& m : profile.measures)
        ids.push_back(m.id);
    auto originals = read_all(ids);

    auto plan = must(build_plan(*engine, *db, profile));
    auto report = must(run_activation(*engine, *db, profile.id, plan.fingerprint, change_keys(plan), "Von Hand"));
    EXPECT_EQ(report.session.status, "active");
    for (const auto& item : report.items) {
        EXPECT_EQ(item.status, "applied") << item.ref << ": " << item.message;
        // the processor setting is read in the plan the power-plan step has just activated
        if (item.ref != "cpu.minstate") {
            EXPECT_TRUE(json_equal(item.original, originals[item.ref])) << item.ref;
        }
        EXPECT_TRUE(json_equal(must(system::read_measure(item.ref, item.applied)).value, item.applied)) << item.ref;
    }
    // the admin measures come last, in one helper request
    ASSERT_GE(report.items.size(), 2u);
    EXPECT_EQ(report.items[report.items.size() - 2].ref, "gpu.hags");
    EXPECT_EQ(report.items.back().ref, "svc.search");

    // someone else switches transparency to a third value
    ASSERT_EQ(vokt_sim({"reg", "set", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        "EnableTransparency", "dword", "2"}),
              0);
    SessionReport restored;
    {
        std::lock_guard lock(engine->engine_lock);
        restored = must(restore_session(*engine, *db, report.session.id, false));
    }
    EXPECT_EQ(restored.session.status, "partial");
    for (const auto& item : restored.items) {
        if (item.ref == "win.transparency") {
            EXPECT_EQ(item.status, "conflict");
            EXPECT_EQ(item.message, "Wurde inzwischen geändert (jetzt: An) und deshalb nicht überschrieben.");
            EXPECT_EQ(must(system::read_measure(item.ref)).value, Value::array({2}));
        } else {
            EXPECT_EQ(item.status, "restored") << item.ref << ": " << item.message;
            EXPECT_TRUE(
                json_equal(must(system::read_measure(item.ref, originals[item.ref])).value, originals[item.ref]))
                << item.ref;
        }
    }
    // the restore log lines, newest first: the admin measures after every other measure
    auto log = must(store::query_log(*db, "info", "zurück auf", 100));
    ASSERT_EQ(log.size(), 3u) << "the processor setting needed no write: its plan's value was never changed";
    EXPECT_TRUE(log[0].message.starts_with("Hardwarebeschleunigte GPU-Planung")) << log[0].message;
    EXPECT_TRUE(log[1].message.starts_with("Windows-Suche pausieren")) << log[1].message;
    EXPECT_TRUE(log[2].message.starts_with("Energieplan Höchstleistung")) << log[2].message;
    auto summary = must(store::query_log(*db, "warn", "Zurückgesetzt", 1));
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].message, "Zurückgesetzt: „Maximale Performance“, 4 wiederhergestellt, 1 offen.");
}

TEST_F(Activation, RefusalsAndEdgeCases) {
    auto profile = stored("Allgemeines Gaming");
    EXPECT_EQ(error_text(run_activation(*engine, *db, profile.id, "0000", {}, "Von Hand")),
              "Das Profil wurde inzwischen geändert. Bitte die Änderungen erneut prüfen.");
    EXPECT_FALSE(must(active_session(*db)));
    EXPECT_EQ(error_text(run_activation(*engine, *db, "nope", "", {}, "Von Hand")), "Das Profil wurde nicht gefunden.");

    auto first = must(run_activation(*engine, *db, profile.id, compute_fingerprint(profile), {}, "Von Hand"));
    EXPECT_TRUE(first.items.empty());
    auto again = must(run_activation(*engine, *db, profile.id, compute_fingerprint(profile),
                                     {"measure:win.gamemode", "measure:gaming.windowed"}, "Spielstart"));
    EXPECT_EQ(must(load_session(*db, first.session.id)).status, "restored") << "the active session goes first";
    ASSERT_EQ(again.items.size(), 1u) << "win.gamemode is already on: not applied";
    EXPECT_EQ(again.items[0].ref, "gaming.windowed");
    EXPECT_EQ(must(store::query_log(*db, "info", "Aktiviere", 1))[0].message,
              "Aktiviere „Allgemeines Gaming“ mit 1 Änderungen (Spielstart).");
}

TEST_F(Activation, ADeclinedPromptFailsTheAdminItems) {
    auto profile = stored("Desktop");
    profile.measures = {{"gpu.hags", true}, {"net.delivery", true}, {"win.transparency", true}};
    profile = must(store_profile(*db, profile, false));
    sim->decline_elevations(1);
    auto plan = must(build_plan(*engine, *db, profile));
    auto report = must(run_activation(*engine, *db, profile.id, plan.fingerprint, change_keys(plan), "Von Hand"));
    ASSERT_EQ(report.items.size(), 3u);
    EXPECT_EQ(report.items[0].ref, "win.transparency");
    EXPECT_EQ(report.items[0].status, "applied");
    for (int i : {1, 2}) {
        EXPECT_EQ(report.items[i].status, "failed");
        EXPECT_EQ(report.items[i].message, "Die Adminabfrage wurde abgelehnt.");
    }
    EXPECT_EQ(report.session.status, "active");
    EXPECT_EQ(must(store::query_log(*db, "warn", "ist aktiv", 1))[0].message,
              "„Desktop“ ist aktiv: 1 ausgeführt, 2 fehlgeschlagen.");
}

// Killed after its k-th change, an activation leaves everything it changed recorded; a new
// process puts it all back.
TEST_F(Activation, CrashSafety) {
    auto profile = stored("Maximale Performance");
    std::vector<std::string> ids;
    for (const auto& m : profile.measures)
        ids.push_back(m.id);
    // power plan (1 change), processor setting (2: the value, then the plan is activated again),
    // transparency (1)
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        auto originals = read_all(ids);
        auto plan = must(build_plan(*engine, *db, profile));
        sim->crash_after_changes(k);
        std::vector<std::string> args{(dir / "sim").string(), db_path.string(), VOKT_HELPER_PATH, profile.id,
                                      plan.fingerprint};
        for (const auto& key : change_keys(plan))
            args.push_back(key);
        auto run = test::run_program(ACTIVATION_CHILD_PATH, args);
        sim->crash_after_changes(0);
        EXPECT_EQ(run.exit_code, -1) << "killed: " << run.err;

        auto active = must(active_session(*db));
        ASSERT_TRUE(active);
        auto items = must(load_session_items(*db, active->id));
        for (const auto& id : ids) {
            bool changed = !json_equal(must(system::read_measure(id, originals[id])).value, originals[id]);
            bool recorded = std::ranges::any_of(items, [&](const SessionItem& i) { return i.ref == id; });
            EXPECT_TRUE(!changed || recorded) << id << " changed without a record";
        }
        {
            std::lock_guard lock(engine->engine_lock);
            auto report = must(restore_session(*engine, *db, active->id, false));
            EXPECT_EQ(report.session.status, "restored");
        }
        for (const auto& id : ids)
            EXPECT_TRUE(json_equal(must(system::read_measure(id, originals[id])).value, originals[id])) << id;
    }
}

} // namespace
} // namespace pelvaro::engine
