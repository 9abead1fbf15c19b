/*
 * Checks how a batch of measures is handed to a separate helper program with admin rights over a
 * pipe, on a simulated machine. run_elevated is driven against the real helper, to see what gets
 * applied, and against a fake one whose behaviour is chosen through environment variables, to see
 * how failures of the exchange are reported. Results come back in batch order, one per item, so a
 * failure of the whole exchange is repeated for each item. The session code of the helper also
 * runs on a thread inside the test process, with the test playing the server.
 */
#include "core/system/helper/admin_helper.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/base/uuid.hpp"
#include "core/system/measures/measures.hpp"
#include "helper/helper_session.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::system {
namespace {

using base::json::Value;
using platform::Hive;
using test::error_text;
using test::must;

Value json(std::string_view text) {
    return must(base::json::parse(text));
}

// Turns a batch of results into plain strings, so one comparison covers the count, the order and
// the messages.
std::vector<std::string> texts(const std::vector<Result<void>>& results) {
    std::vector<std::string> out;
    for (const auto& r : results)
        out.push_back(r ? "ok" : base::format_core_error(r.error()));
    return out;
}

// The simulated machine, and the pipes in a state folder of the test's (the helper inherits it).
class PipesOfTheTest : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // Without a runtime folder the pipes go below XDG_STATE_HOME, which is what pipe_folder()
        // assumes.
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        env.set("XDG_STATE_HOME", (dir / "state").string());
    }
    std::filesystem::path pipe_folder() const { return dir / "state/pelvaro/pipes"; }

    test::ScopedEnv env;
};

class AdminHelper : public PipesOfTheTest {
protected:
    void SetUp() override {
        PipesOfTheTest::SetUp();
        unsetenv("FAKE_HELPER_MODE");
        // The fake helper leaves its notes in this file, which the tests read back. It lies in the
        // test's own folder, so notes of different tests do not mix.
        setenv("FAKE_HELPER_OUT", (dir / "helper.out").c_str(), 1);
    }
    // setenv changes the whole process, so mode and reply would otherwise leak into later tests.
    // The output path needs no reset, as SetUp sets it anew.
    void TearDown() override {
        unsetenv("FAKE_HELPER_MODE");
        unsetenv("FAKE_HELPER_REPLY");
        PipesOfTheTest::TearDown();
    }
    // The mode stays set after the call, until the next call replaces it or TearDown clears it.
    std::vector<std::string> with_fake(const char* mode, const std::vector<HelperItem>& batch) {
        setenv("FAKE_HELPER_MODE", mode, 1);
        return texts(run_elevated(FAKE_HELPER_PATH, batch));
    }
};

const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

TEST_F(AdminHelper, TheHelperAppliesAdminItems) {
    // One item of each kind: a registry measure, an autostart entry and a service. The reads below
    // look at the simulated machine itself, because an ok from the helper alone would not show
    // that the change arrived.
    auto results = run_elevated(VOKT_HELPER_PATH, {{"gpu.hags", json("[2]")},
                                                   {"autostart:machine:RtkAudUService", json("\"disabled\"")},
                                                   {"svc.spooler", json("\"stopped\"")}});
    EXPECT_EQ(texts(results), (std::vector<std::string>{"ok", "ok", "ok"}));
    EXPECT_EQ(
        sim->registry_value(Hive::local_machine, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode"),
        platform::reg_dword(2));
    EXPECT_EQ(sim->registry_value(Hive::local_machine, kApproved, "RtkAudUService"),
              platform::reg_binary({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sim->service("Spooler")->state, platform::service_state::stopped);
    // and this process itself still has no rights
    EXPECT_FALSE(apply_measure("gpu.hags", json("[1]")));
}

TEST_F(AdminHelper, ItemsWithoutAdminNeedAreRefusedAlone) {
    // The allowed item stands between refused ones and must still be applied. The null for
    // gpu.hags gives a different message, because that measure is allowed and just its value is
    // wrong.
    auto results = run_elevated(VOKT_HELPER_PATH, {{"win.gamemode", json("[0]")},
                                                   {"net.delivery", json("[0]")},
                                                   {"gpu.hags", nullptr},
                                                   {"autostart:user:Steam", json("\"disabled\"")}});
    EXPECT_EQ(texts(results), (std::vector<std::string>{"Diese Änderung ist im Admin-Helfer nicht erlaubt.", "ok",
                                                        "Ungültiger Wert für „gpu.hags“.",
                                                        "Diese Änderung ist im Admin-Helfer nicht erlaubt."}));
    EXPECT_EQ(sim->registry_value(Hive::local_machine, "SOFTWARE\\Policies\\Microsoft\\Windows\\DeliveryOptimization",
                                  "DODownloadMode"),
              platform::reg_dword(0));
    // The refused item must not have written its value before or despite the refusal.
    EXPECT_FALSE(sim->registry_value(Hive::current_user, "Software\\Microsoft\\GameBar", "AutoGameModeEnabled"));
}

TEST_F(AdminHelper, ExchangeFailuresReachEveryItem) {
    const std::vector<HelperItem> batch{{"gpu.hags", json("[2]")}, {"svc.search", json("\"stopped\"")}};
    auto all = [](const char* text) { return std::vector<std::string>{text, text}; };

    // Queues a single refusal of the elevation prompt. The next call uses it up, so the calls
    // after it get past the prompt.
    sim->decline_elevations(1);
    EXPECT_EQ(texts(run_elevated(VOKT_HELPER_PATH, batch)), all("Die Adminabfrage wurde abgelehnt."));
    EXPECT_EQ(texts(run_elevated((dir / "missing.exe").string(), batch)),
              all("Der Admin-Helfer fehlt. Bitte Pelvaro neu installieren."));
    // The path of a folder is treated like a missing program.
    EXPECT_EQ(texts(run_elevated(dir.path().string(), batch)),
              all("Der Admin-Helfer fehlt. Bitte Pelvaro neu installieren."));
    EXPECT_EQ(with_fake("silent", batch), all("Der Admin-Helfer wurde unerwartet beendet."));
    EXPECT_EQ(with_fake("huge", batch), all("Der Admin-Helfer wurde unerwartet beendet."));
    // The batch asks for 2, so the 1 still standing here shows that none of the attempts reached
    // the registry.
    EXPECT_EQ(
        sim->registry_value(Hive::local_machine, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode"),
        platform::reg_dword(1))
        << "nothing was applied";
}

TEST_F(AdminHelper, AnEmptyBatchStartsNothing) {
    // The queued refusal serves as a detector: any prompt would use it up, so a remaining count of
    // 1 proves that none came.
    sim->decline_elevations(1);
    EXPECT_TRUE(run_elevated(VOKT_HELPER_PATH, {}).empty());
    EXPECT_EQ(sim->pending_declines(), 1) << "no elevation prompt was shown";
}

TEST_F(AdminHelper, AHelperThatEndsAtOnceIsNoticedAtOnce) {
    // Real time is measured here. The limit of 5 s leaves room for a slow machine and is still far
    // from the 20 s, so waiting for the connection must also notice the end of the process.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(with_fake("exit", {{"gpu.hags", json("[2]")}}),
              std::vector<std::string>{"Der Admin-Helfer hat sich nicht gemeldet."});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "not after the 20 s deadline";
}

TEST_F(AdminHelper, TheConnectionDeadlineRunsOnTheClock) {
    // Sleeping on this clock moves fake time and adds to slept(), so the full wait passes without
    // real delay.
    test::FakeClock clock;
    setenv("FAKE_HELPER_MODE", "hang", 1);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(texts(run_elevated(FAKE_HELPER_PATH, {{"gpu.hags", json("[2]")}}, clock)),
              std::vector<std::string>{"Der Admin-Helfer hat sich nicht gemeldet."});
    // given up in the first step after 20 s, not before
    EXPECT_GT(clock.slept(), std::chrono::seconds(20));
    // Allows at most 50 ms beyond the deadline. With pauses of 50 ms, the 400th sleep reaches
    // exactly 20,000 ms, which is not yet past it, and the 401st ends at 20,050 ms.
    EXPECT_LE(clock.slept(), std::chrono::milliseconds(20'050));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "fake time, not real time";
}

TEST_F(AdminHelper, ARefusedPipeFolderIsNamedAndNothingIsStarted) {
    std::filesystem::create_directories(pipe_folder());
    // The mode is replaced explicitly, because the one create_directories gives depends on the
    // umask, and the message quotes 0755.
    std::filesystem::permissions(pipe_folder(), std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    // Used as a detector again: the folder has to be checked before the elevation prompt appears,
    // so the refusal must remain unused.
    sim->decline_elevations(1);
    const std::string text = "Die Verbindung zum Admin-Helfer konnte nicht vorbereitet werden. Der Ordner „" +
                             pipe_folder().string() +
                             "“ ist auch anderen Benutzern zugänglich (Rechte 0755, erlaubt ist nur 0700).";
    EXPECT_EQ(texts(run_elevated(VOKT_HELPER_PATH, {{"gpu.hags", json("[2]")}, {"svc.search", json("\"stopped\"")}})),
              (std::vector<std::string>{text, text}));
    EXPECT_EQ(sim->pending_declines(), 1) << "no elevation prompt was shown";
}

TEST_F(AdminHelper, AForeignClientIsRefusedAndGetsNothing) {
    EXPECT_EQ(with_fake("foreign", {{"gpu.hags", json("[2]")}}),
              std::vector<std::string>{"Ein fremdes Programm hat sich als Admin-Helfer gemeldet. Abgebrochen."});
    // the foreign client notes what it received once the pipe is closed on it
    std::string received;
    // The client is a process of its own and may write its note after run_elevated has returned.
    // The loop waits up to 500 times 10 ms, so 5 s, and ends at the first text.
    for (int i = 0; i < 500 && received.empty(); ++i) {
        received = test::read_file(dir / "helper.out");
        if (received.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The note for nothing received: the request must not be sent before the client's identity has
    // been checked.
    EXPECT_EQ(received, "0");
}

TEST_F(AdminHelper, RequestLineAndReplies) {
    // In a reply, null stands for success and a string is the error text of the item at that
    // position. The unknown member extra is ignored.
    setenv("FAKE_HELPER_REPLY", R"({"results":[null,"Etwas ging schief."],"extra":1})", 1);
    // The second item has an odd value to show that it travels unchanged: members keep their
    // order, and neither the umlaut nor the slash is escaped. The request is one line ended by a
    // newline.
    auto results = with_fake("record", {{"gpu.hags", json("[2]")}, {"x", json(R"({"b":null,"a":1.5,"c":"ä/"})")}});
    EXPECT_EQ(results, (std::vector<std::string>{"ok", "Etwas ging schief."}));
    EXPECT_EQ(test::read_file(dir / "helper.out"),
              "{\"items\":[[\"gpu.hags\",[2]],[\"x\",{\"b\":null,\"a\":1.5,\"c\":\"ä/\"}]]}\n");

    // Two results for three items cannot be matched up reliably, so all three fail, including
    // those that have a null.
    setenv("FAKE_HELPER_REPLY", R"({"results":[null,null]})", 1);
    EXPECT_EQ(with_fake("record", {{"a", nullptr}, {"b", nullptr}, {"c", nullptr}}),
              std::vector<std::string>(3, "Unvollständige Antwort des Admin-Helfers."));
    // A reply without results gets the same message as a helper that ends unexpectedly.
    setenv("FAKE_HELPER_REPLY", R"({"answers":[]})", 1);
    EXPECT_EQ(with_fake("record", {{"a", nullptr}}),
              std::vector<std::string>{"Der Admin-Helfer wurde unerwartet beendet."});
}

TEST(AdminProtocol, LinesAreLimited) {
    // Each item is a pair of id and value. A null value is valid at this level and is refused
    // later, by the measure. The unknown member x does no harm.
    EXPECT_EQ(must(parse_request(R"({"items":[["a",1],["b",null]],"x":2})")).size(), 2u);
    // No items, a pair with one part, an id that is no string, items that are no array, an empty
    // line, and a top level that is no object.
    for (const char* bad : {R"({})", R"({"items":[["a"]]})", R"({"items":[[1,2]]})", R"({"items":{}})", "", "[]"})
        EXPECT_FALSE(parse_request(bad)) << bad;
    EXPECT_EQ(must(parse_response("{\"results\":[null,\"x\"]}\n")),
              (std::vector<std::optional<std::string>>{std::nullopt, "x"}));
    EXPECT_FALSE(parse_response(R"({"results":[1]})"));
}

// The helper's own checks, run in this process against a pipe of the test's.
class HelperSession : public PipesOfTheTest {
protected:
    // A UUID has 36 characters, 4 of them hyphens. Without these, 32 remain, the length that the
    // session's check of its first argument demands.
    static std::string fresh_pipe_id() {
        std::string id;
        for (char c : base::new_uuid_v4())
            if (c != '-')
                id.push_back(c);
        return id;
    }

    // A helper session of this process on a thread of its own, and the pipe it connected to.
    static std::unique_ptr<platform::PipeStream> start_session(Result<void>& session, std::thread& thread) {
        const std::string id = fresh_pipe_id();
        // The pipe has to exist before the thread starts, because a session that finds no pipe
        // ends with an io error.
        auto listener = must(platform::PipeListener::create(helper_pipe_name(id)));
        // The thread writes to session by reference, so the caller must keep it alive and join the
        // thread before reading it. The process id is our own, since this process is the server
        // that the session will check.
        thread = std::thread([&session, id] { session = helper::run_helper_session({id, std::to_string(getpid())}); });
        std::unique_ptr<platform::PipeStream> pipe;
        // try_accept gives an empty pointer as long as no client has connected.
        while (!pipe)
            pipe = must(listener->try_accept());
        // From here on the tests want read_line to wait for the answer of the session thread.
        must(pipe->set_blocking());
        return pipe;
    }
};

TEST_F(HelperSession, CommandLineChecks) {
    struct Case {
        std::vector<std::string> args;
        const char* text;
    };
    const std::string id(32, 'a');
    // The argument count is checked first, then the id. The last id is 32 characters long, so the
    // hyphen alone is to blame.
    const Case cases[] = {
        {{}, "Dieses Programm wird von Pelvaro gestartet."},
        {{id, "1", "2"}, "Dieses Programm wird von Pelvaro gestartet."},
        {{std::string(31, 'a'), "1"}, "Ungültige Kennung."},
        {{std::string(33, 'a'), "1"}, "Ungültige Kennung."},
        {{std::string(31, 'a') + "-", "1"}, "Ungültige Kennung."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(helper::run_helper_session(c.args)), c.text);
    // upper-case digits pass the check; then the pipe does not exist
    auto missing = helper::run_helper_session({std::string(32, 'A'), "1"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::CoreErrorKind::io);

    // The program itself must turn a wrong number of arguments into exit code 1.
    EXPECT_EQ(test::run_program(VOKT_HELPER_PATH, {}).exit_code, 1);
    EXPECT_EQ(test::run_program(VOKT_HELPER_PATH, {id, "1", "x"}).exit_code, 1);
}

TEST_F(HelperSession, TheServerMustBeTheNamedProcess) {
    const std::string id = fresh_pipe_id();
    // The process id is compared as text: a leading zero or a trailing space is refused although
    // the number would match, and so is the id of another process.
    for (std::string pid : {"0" + std::to_string(getpid()), std::to_string(getpid()) + " ", std::string("1")}) {
        // A new listener for each round, as the previous one is gone at the end of its round.
        // Nothing accepts the connection here, so the session must refuse by itself, on this
        // thread.
        auto listener = must(platform::PipeListener::create(helper_pipe_name(id)));
        EXPECT_EQ(error_text(helper::run_helper_session({id, pid})), "Die Anfrage stammt nicht von Pelvaro.") << pid;
    }
}

TEST_F(HelperSession, ZeroItemsAnswerAnEmptyList) {
    Result<void> session;
    std::thread helper;
    auto pipe = start_session(session, helper);
    ASSERT_OK(write_line(*pipe, R"({"items":[]})"));
    EXPECT_EQ(must(read_line(*pipe)), "{\"results\":[]}\n");
    // The session result is written by the helper thread and may be read after the join.
    helper.join();
    ASSERT_OK(session);
}

// Only a shorter pause between the status queries can be asked for; the shipped one stays otherwise.
TEST(HelperServicePoll, OnlyAShorterPauseCanBeAskedFor) {
    using std::chrono::milliseconds;
    // The accepted texts are whole numbers from 1 to 250, with nothing before or after the digits.
    // Zero, a negative number, 251, a unit, a leading space, an empty text and an unset variable
    // all give 250.
    const std::pair<const char*, milliseconds> cases[] = {
        {nullptr, milliseconds(250)}, {"1", milliseconds(1)},     {"250", milliseconds(250)},
        {"0", milliseconds(250)},     {"251", milliseconds(250)}, {"-5", milliseconds(250)},
        {"10ms", milliseconds(250)},  {"", milliseconds(250)},    {" 5", milliseconds(250)},
    };
    for (const auto& [text, pause] : cases)
        EXPECT_EQ(helper::service_poll_interval(text), pause) << (text ? text : "unset");
}

// A machine the helper cannot open is the answer to every item, in words Pelvaro can show.
TEST_F(HelperSession, AMachineThatCannotBeOpenedIsEveryItemsAnswer) {
    const auto broken = dir / "not-a-folder";
    // A plain file where the folder of the simulated machine should be makes opening it fail.
    test::write_file(broken, "x");
    env.set("VOKT_SIM_DIR", broken.string());
    // Drops the machine set up by the fixture, so the session has to open one through the changed
    // variable and runs into the file.
    platform::use_machine(nullptr);

    Result<void> session;
    std::thread helper;
    auto pipe = start_session(session, helper);
    // The session must still read the request in this state, because it needs the number of items
    // to answer each of them with the reason.
    ASSERT_OK(write_line(*pipe, request_line({{"gpu.hags", json("[2]")}, {"svc.search", json("\"stopped\"")}})));
    const std::string reason = "Die simulierte Maschine in „" + broken.string() +
                               "“ lässt sich nicht öffnen: Der Verzeichnisname ist ungültig.";
    EXPECT_EQ(must(parse_response(must(read_line(*pipe)))), (std::vector<std::optional<std::string>>{reason, reason}));
    helper.join();
    EXPECT_EQ(error_text(session), reason) << "the helper ends with its error code";
}

} // namespace
} // namespace pelvaro::system
