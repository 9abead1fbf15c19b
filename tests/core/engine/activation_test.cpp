#include "core/engine/activation.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "core/engine/plan.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/resolve.hpp"
#include "core/engine/restore.hpp"
#include "core/store/log.hpp"
#include "core/system/measures/measures.hpp"
#include "core/system/measures/service_control.hpp"
#include "tests/support/engine_fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace pelvaro::engine {
namespace {

using base::json::json_equal;
using base::json::Value;
using test::error_text;
using test::must;
using Values = std::map<std::string, std::string>;

// Whether a helper started by a process of the group still runs; one that ended and waits for its
// parent does not count.
bool helper_runs(pid_t group) {
    static const auto helper = std::filesystem::canonical(VOKT_HELPER_PATH);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = test::read_proc_file(entry.path() / "stat");
        auto paren = stat.rfind(')');
        char state = 0;
        long parent = 0, pgrp = 0;
        if (paren == std::string::npos ||
            std::sscanf(stat.c_str() + paren + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3 || pgrp != group ||
            state == 'Z' || state == 'X')
            continue;
        if (std::filesystem::read_symlink(entry.path() / "exe", ec) == helper)
            return true;
    }
    return false;
}

struct ChildRun {
    int exit_code = -1; // -1 when a signal ended it
    std::string err;
    std::chrono::microseconds busy{0}; // from the start of its engine operation to its end
};

// Runs activation-child in a process group of its own, its pipes in `folder`, and kills it
// `kill_after` into its engine operation when given. Returns once the child and what it started
// (the helper) have ended.
ChildRun run_child(const std::filesystem::path& folder, std::vector<std::string> args,
                   std::optional<std::chrono::microseconds> kill_after = std::nullopt) {
    args.insert(args.begin(), ACTIVATION_CHILD_PATH);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::filesystem::create_directories(folder / "run");
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("XDG_RUNTIME_DIR="))
            env_texts.emplace_back(*e);
    env_texts.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
    std::vector<char*> envp;
    for (auto& e : env_texts)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    auto err_path = (folder / "child.err").string();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ready[1]);
    if (rc != 0)
        throw std::runtime_error("activation-child did not start");
    char byte = 0;
    (void)read(ready[0], &byte, 1); // its start line, or the end when it fails before
    auto started = std::chrono::steady_clock::now();
    if (kill_after) {
        std::this_thread::sleep_for(*kill_after);
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto busy = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    close(ready[0]);
    // a helper the child started goes on alone; wait until it is done with the machine too
    for (int i = 0; helper_runs(pid); ++i) {
        if (i == 2000)
            throw std::runtime_error("the helper of a killed activation does not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(err_path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), busy};
}

class Activation : public test::EngineFixture {
protected:
    void TearDown() override {
        if (!game.empty())
            vokt_sim({"game", "stop", game});
        EngineFixture::TearDown();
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
    // A profile with exactly these measures and, when asked, a rule that closes the test's game.
    Profile custom(std::string name, const std::vector<std::string>& measures, bool closes_game = false) {
        auto p = new_default_profile(name, "", "bolt", "#8B5CF6", "custom");
        for (const auto& id : measures)
            p.measures.push_back({id, true});
        if (closes_game)
            p.programs.push_back({"Spiel", game, std::nullopt, Behavior::close});
        p.restart_programs = true;
        return must(store_profile(*db, p, false));
    }
    SessionReport activate(const Profile& profile) { return activate(profile, *db); }
    SessionReport activate(const Profile& profile, store::Database& on) {
        auto plan = must(build_plan(*engine, on, profile));
        return must(run_activation(*engine, on, profile.id, plan.fingerprint, change_keys(plan), "Von Hand"));
    }
    SessionReport restore(const std::string& session_id) {
        std::lock_guard lock(engine->engine_lock);
        return must(restore_session(*engine, *db, session_id, false));
    }
    std::vector<std::string> activate_args(const Profile& profile) {
        auto plan = must(build_plan(*engine, *db, profile));
        std::vector<std::string> args{"activate", (dir / "sim").string(), db_path.string(), VOKT_HELPER_PATH,
                                      profile.id, plan.fingerprint};
        for (const auto& key : change_keys(plan))
            args.push_back(key);
        return args;
    }

    // A fake game of this test's own: other tests run at the same time.
    void start_game() {
        game = fmt::format("Absturz{}.exe", getpid());
        ASSERT_EQ(vokt_sim({"game", "start", game}), 0);
    }
    std::size_t game_instances() {
        auto running = system::find_program(scan_engine_processes(*engine), game, std::nullopt);
        return running ? running->pids.size() : 0;
    }

    // Every value of the simulated machine (registry, services, power settings, the active plan,
    // the mouse) and how often the test's game runs, so that two readings compare line by line.
    Values machine_values() {
        auto values = sim->with_db([](sqlite3* db) {
            Values out;
            for (const char* sql : {
                     "SELECT 'reg ' || hive || ' ' || lower(key_path) || ' ' || lower(name), type || ' ' || hex(data) "
                     "FROM reg_values",
                     "SELECT 'service ' || lower(name), state || ' ' || start_type FROM services",
                     "SELECT 'power ' || plan || ' ' || subgroup || ' ' || setting, ac FROM power_values",
                     "SELECT 'meta ' || key, value FROM meta WHERE key IN ('power.active', 'mouse')",
                 }) {
                sqlite3_stmt* stmt = nullptr;
                if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
                    throw std::runtime_error(sqlite3_errmsg(db));
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
                sqlite3_finalize(stmt);
            }
            return out;
        });
        if (!game.empty())
            values["program " + game] = std::to_string(game_instances());
        return values;
    }
    std::vector<std::string> changed_since(const Values& before) {
        auto now = machine_values();
        std::vector<std::string> changes;
        for (const auto& [key, value] : before)
            if (auto it = now.find(key); it == now.end() || it->second != value)
                changes.push_back(fmt::format("{}: {} -> {}", key, value, it == now.end() ? "(fehlt)" : it->second));
        for (const auto& [key, value] : now)
            if (!before.contains(key))
                changes.push_back(fmt::format("{}: (neu) {}", key, value));
        return changes;
    }
    // Whatever differs from the originals has an item in the session.
    void expect_recorded(const std::vector<SessionItem>& items, const std::map<std::string, Value>& originals) {
        for (const auto& [id, original] : originals) {
            bool changed = !json_equal(must(system::read_measure(id, original)).value, original);
            bool recorded = std::ranges::any_of(items, [&](const SessionItem& i) { return i.ref == id; });
            EXPECT_TRUE(!changed || recorded) << id << " changed without a record";
        }
        if (!game.empty() && game_instances() == 0) {
            EXPECT_TRUE(std::ranges::any_of(items, [](const SessionItem& i) { return i.kind == "program"; }))
                << "the game was closed without a record";
        }
    }

    std::string game;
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
    auto restored = restore(report.session.id);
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
    auto profile = custom("Abgelehnt", {"gpu.hags", "net.delivery", "win.transparency"});
    auto before = machine_values();
    sim->decline_elevations(1);
    auto report = activate(profile);
    ASSERT_EQ(report.items.size(), 3u);
    EXPECT_EQ(report.items[0].ref, "win.transparency");
    EXPECT_EQ(report.items[0].status, "applied");
    for (int i : {1, 2}) {
        EXPECT_EQ(report.items[i].status, "failed");
        EXPECT_EQ(report.items[i].message, "Die Adminabfrage wurde abgelehnt.");
    }
    EXPECT_EQ(report.session.status, "active");
    EXPECT_EQ(must(store::query_log(*db, "warn", "ist aktiv", 1))[0].message,
              "„Abgelehnt“ ist aktiv: 1 ausgeführt, 2 fehlgeschlagen.");

    // a refused change never took effect: there is nothing to undo
    auto restored = restore(report.session.id);
    EXPECT_EQ(restored.items[1].status, "failed");
    EXPECT_EQ(restored.items[2].status, "failed");
    EXPECT_EQ(restored.session.status, "restored");
    EXPECT_EQ(changed_since(before), std::vector<std::string>{});
}

// The helper dies right after its first write: every admin item fails, and the one it wrote is
// undone all the same.
TEST_F(Activation, AHelperKilledAfterItsFirstWriteIsUndone) {
    auto profile = custom("Helfer", {"gpu.hags", "net.delivery"});
    auto before = machine_values();
    sim->crash_after_changes(1);
    auto report = activate(profile);
    ASSERT_EQ(report.items.size(), 2u);
    for (const auto& item : report.items) {
        EXPECT_EQ(item.status, "failed") << item.ref;
        EXPECT_EQ(item.message, "Der Admin-Helfer wurde unerwartet beendet.") << item.ref;
    }
    const auto& hags = report.items[0];
    ASSERT_EQ(hags.ref, "gpu.hags");
    EXPECT_TRUE(json_equal(must(system::read_measure(hags.ref, hags.applied)).value, hags.applied))
        << "written before the helper died";
    auto origins = must(collect_origins(*db));
    ASSERT_EQ(origins.size(), 1u) << "the one change that took effect is open";
    EXPECT_EQ(origins[0].ref, "gpu.hags");

    auto restored = restore(report.session.id);
    EXPECT_EQ(restored.items[0].status, "restored");
    EXPECT_EQ(restored.items[0].message, "Ursprünglicher Wert wiederhergestellt.");
    EXPECT_EQ(restored.items[1].status, "failed") << "never written";
    EXPECT_EQ(restored.session.status, "restored");
    EXPECT_EQ(changed_since(before), std::vector<std::string>{});
}

// A service stop that outlasts the wait fails the item. When the stop arrives after all, the
// restore starts the service again; when it never arrives there is nothing to undo.
class ServiceStop : public Activation, public testing::WithParamInterface<int> {
protected:
    // The helper inherits it: its 60 status queries come 1 ms apart, so the wait runs out at once.
    void SetUp() override {
        Activation::SetUp();
        env.set("VOKT_HELPER_SERVICE_POLL_MS", "1");
    }
    test::ScopedEnv env;
};

TEST_P(ServiceStop, OutlastingTheWait) {
    const bool arrives = GetParam() >= 0;
    sim->set_service({.name = "WSearch",
                      .state = platform::service_state::running,
                      .start_type = platform::service_start::automatic,
                      .stop_polls = GetParam()});
    auto before = machine_values();
    auto report = activate(custom("Dienst", {"svc.search"}));
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].status, "failed");
    EXPECT_EQ(report.items[0].message, "Der Dienst hat nicht rechtzeitig reagiert.");
    EXPECT_EQ(must(system::read_measure("svc.search")).value, arrives ? "stopped" : "running");

    auto restored = restore(report.session.id);
    EXPECT_EQ(restored.session.status, "restored");
    if (arrives) {
        EXPECT_EQ(restored.items[0].status, "restored");
        EXPECT_EQ(restored.items[0].message, "Ursprünglicher Wert wiederhergestellt.");
        EXPECT_EQ(changed_since(before), std::vector<std::string>{});
    } else {
        EXPECT_EQ(restored.items[0].status, "failed");
        EXPECT_EQ(sim->service("WSearch")->state, platform::service_state::stop_pending) << "nothing was sent";
    }
}

// The first poll after the helper gave up finds the service stopped.
INSTANTIATE_TEST_SUITE_P(Activation, ServiceStop, testing::Values(system::kServicePolls, -1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? "never_arrives" : "arrives_after_the_wait";
                         });

struct CrashCase {
    const char* name;
    std::vector<std::string> measures;
    bool closes_game;
    int changes;      // of the machine, by the activation and its helper together
    int helper_kills; // how many of them the helper makes
};

void PrintTo(const CrashCase& c, std::ostream* out) {
    *out << c.name;
}

class CrashSafety : public Activation, public testing::WithParamInterface<CrashCase> {};

// Killed right after its k-th change (or its helper, mid-batch), an activation leaves everything
// it changed recorded; a new process puts all of it back.
TEST_P(CrashSafety, AtEveryChange) {
    const auto& c = GetParam();
    if (c.closes_game)
        start_game();
    auto profile = custom(c.name, c.measures, c.closes_game);
    int helper_kills = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE(fmt::format("killed at change {}", k));
        ASSERT_LE(k, 20);
        auto before = machine_values();
        auto originals = read_all(c.measures);
        auto args = activate_args(profile);
        sim->crash_after_changes(k);
        auto run = run_child(dir.path(), args);
        bool crashed = sim->crash_countdown() == 0;
        sim->crash_after_changes(0);
        EXPECT_TRUE(run.exit_code == 0 || (crashed && run.exit_code == -1)) << run.exit_code << ": " << run.err;
        helper_kills += crashed && run.exit_code == 0;

        auto active = must(active_session(*db));
        ASSERT_TRUE(active);
        expect_recorded(must(load_session_items(*db, active->id)), originals);
        EXPECT_EQ(restore(active->id).session.status, "restored");
        EXPECT_EQ(changed_since(before), std::vector<std::string>{});
        if (!crashed) {
            EXPECT_EQ(k - 1, c.changes);
            break;
        }
    }
    EXPECT_EQ(helper_kills, c.helper_kills);
}

INSTANTIATE_TEST_SUITE_P(
    Activation, CrashSafety,
    testing::Values(
        // power plan (1 change), processor setting (2: the value, then the plan is activated
        // again), transparency (1)
        CrashCase{"measures", {"power.plan", "cpu.minstate", "win.transparency"}, false, 4, 0},
        // transparency in the activation, the other three in one helper request
        CrashCase{"admin_batch", {"win.transparency", "gpu.hags", "svc.search", "net.delivery"}, false, 4, 3},
        // transparency, then the game is ended by force
        CrashCase{"program_close", {"win.transparency"}, true, 2, 0}),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// Killed from outside at any moment (its helper goes on alone), an activation leaves nothing
// changed unrecorded. PELVARO_TEST_SEED repeats the delays of a failed run.
TEST_F(Activation, KilledFromOutsideAtRandomMoments) {
    const std::vector<std::string> measures{"power.plan", "cpu.minstate", "win.transparency", "gpu.hags", "svc.search"};
    auto profile = custom("Zufall", measures);
    const char* given = std::getenv("PELVARO_TEST_SEED");
    auto seed = given != nullptr ? static_cast<unsigned>(std::stoul(given)) : std::random_device()();
    SCOPED_TRACE(fmt::format("PELVARO_TEST_SEED={}", seed));
    std::mt19937 random(seed);

    std::chrono::microseconds whole{0}; // of one activation, measured by the first run
    for (int run = 0; run <= 20; ++run) {
        SCOPED_TRACE(fmt::format("run {}", run));
        auto before = machine_values();
        auto originals = read_all(measures);
        auto args = activate_args(profile);
        std::optional<std::chrono::microseconds> delay;
        if (run > 0)
            delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole.count())(random));
        auto result = run_child(dir.path(), args, delay);
        if (run == 0) {
            ASSERT_EQ(result.exit_code, 0) << result.err;
            whole = result.busy;
        }

        if (auto active = must(active_session(*db))) {
            expect_recorded(must(load_session_items(*db, active->id)), originals);
            EXPECT_EQ(restore(active->id).session.status, "restored");
        }
        EXPECT_EQ(changed_since(before), std::vector<std::string>{});
    }
}

// Killed right after its k-th change (or its helper, mid-batch), a restore leaves what it did not
// finish open; a new process restores the rest, and the game runs once.
TEST_F(Activation, CrashSafetyOfARestore) {
    start_game();
    auto profile = custom("Rückweg", {"win.transparency", "gpu.hags", "svc.search"}, true);
    // the engine waits on the database's clock: closing the game takes no real waiting
    test::FakeClock clock(std::chrono::system_clock::now());
    auto quick = must(store::open_database(db_path, clock));
    for (int k = 1;; ++k) {
        SCOPED_TRACE(fmt::format("killed at change {}", k));
        ASSERT_LE(k, 20);
        auto before = machine_values();
        auto session = activate(profile, *quick).session.id;
        sim->crash_after_changes(k);
        auto run =
            run_child(dir.path(), {"restore", (dir / "sim").string(), db_path.string(), VOKT_HELPER_PATH, session});
        bool crashed = sim->crash_countdown() == 0;
        sim->crash_after_changes(0);
        EXPECT_TRUE(run.exit_code == 0 || (crashed && run.exit_code == -1)) << run.exit_code << ": " << run.err;

        EXPECT_EQ(restore(session).session.status, "restored");
        EXPECT_EQ(changed_since(before), std::vector<std::string>{});
        if (!crashed) {
            // the game started again and transparency, then the helper's two
            EXPECT_EQ(k - 1, 4);
            break;
        }
    }
}

} // namespace
} // namespace pelvaro::engine
