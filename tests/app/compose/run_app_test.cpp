/*
 * Runs the program start through run_app against a fake shell and checks which builder steps
 * happen, in which order, and how a failed start ends. The fixture gives each test its own machine
 * folder, shell and builder. A test decides where the start breaks off: a failing factory ends it
 * before the run step, a build error makes the run step fail, and an unusable data folder makes
 * the state build fail inside it. Results are read from the builder's call list, the loop's
 * recorded exit codes and boxes, the return value or captured standard error.
 */
#include "app/compose/run_app.hpp"

#include <pthread.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/state/start_error.hpp"
#include "pelvaro/platform/machine.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::app {
namespace {

using test::CallLog;
using test::FakeShell;
using test::FakeShellBuilder;

// A success that carries a null pointer: run_app goes on to the run step, which an error result
// would prevent.
Result<std::shared_ptr<const AppContext>> no_context() {
    return std::shared_ptr<const AppContext>();
}

// A data folder below a plain file: building App fails before any database exists.
constexpr const char* kUnusableDataDir = "/dev/null/pelvaro";

class RunAppTest : public ::testing::Test {
protected:
    // The start-up opens the simulated machine first; it lies in a folder of the test's.
    void SetUp() override {
        // Set before the machine is reset, so that whatever opens the machine next finds this
        // test's folder.
        env.set("VOKT_SIM_DIR", (machine_dir / "sim").string());
        platform::use_machine(nullptr);
    }
    // TearDown runs before the members are destroyed, so the machine is reset while its folder and
    // the variable still exist.
    void TearDown() override { platform::use_machine(nullptr); }

    // The order of the members matters: builder is bound to shell and must come after it, and the
    // folder, declared first, is removed last.
    test::TempDir machine_dir;
    test::ScopedEnv env;
    FakeShell shell;
    FakeShellBuilder builder{shell};
};

TEST_F(RunAppTest, AssemblesTheShellInOrder) {
    shell.self.env["VOKT_DATA_DIR"] = kUnusableDataDir;
    shell.self.argv = {"Pelvaro", "--updated", "tok"};
    // The fake notes "run" before it reports this error, so the call list below is still complete.
    builder.build_error = "stop here";

    run_app(shell.self, builder, no_context);

    // There is no "single_instance" at the head of this list because VOKT_DATA_DIR is set; the
    // guard test below covers the other case.
    EXPECT_EQ(builder.calls, (CallLog{"file_dialogs", "global_shortcuts", "notifications", "window_state",
                                      "login_autostart", "setup", "ipc", "exit", "run"}));
    EXPECT_EQ(builder.window_state.denied_labels, (std::vector<std::string>{"prompt", "overlay"}));
    const auto& ws = builder.window_state;
    EXPECT_TRUE(ws.size && ws.position && ws.maximized && ws.fullscreen);
    // Visibility is not part of the saved window state, so restoring that state cannot show a
    // window that set-up wants to keep hidden.
    EXPECT_FALSE(ws.visible || ws.decorations);
    EXPECT_EQ(ws.file_name, ".window-state.json");
    EXPECT_EQ(builder.autostart_arguments, (std::vector<std::string>{"--autostart"}));
}

// Answers into a shared slot, so the test reads them after the call has let go.
class SlotResponder final : public Responder {
public:
    // Keeps a reference, so the vector must outlive the responder, which the IpcCall owns.
    explicit SlotResponder(std::vector<std::string>& answers) : answers_(answers) {}
    void resolve(const base::json::Value& result) override {
        answers_.push_back("ok " + base::json::write_compact(result));
    }
    void reject(const base::json::Value& error) override {
        answers_.push_back("refused " + base::json::write_compact(error));
    }

private:
    std::vector<std::string>& answers_;
};

TEST_F(RunAppTest, RegistersTheDispatcherAsTheShellsIpcRoute) {
    shell.self.env["VOKT_DATA_DIR"] = kUnusableDataDir;
    builder.build_error = "stop here";
    run_app(shell.self, builder, no_context);
    ASSERT_TRUE(builder.ipc);

    std::vector<std::string> answers;
    // The capital Q matches no command. The refusal is a JSON string, which is why the expected
    // answer has quotes inside it, and nothing asks the loop to exit.
    builder.ipc(IpcCall{.command = "Quit_app", .window = "main", .responder = std::make_unique<SlotResponder>(answers)},
                shell.handle);
    EXPECT_EQ(answers, (std::vector<std::string>{"refused \"Command Quit_app not found\""}));
    EXPECT_TRUE(shell.loop.exit_codes.empty());
}

TEST_F(RunAppTest, GuardsASingleInstanceOnlyWithoutOwnDataFolder) {
    // Only APPDATA is set here. With VOKT_DATA_DIR missing, the guard is registered, and ahead of
    // every other builder call.
    shell.self.env["APPDATA"] = kUnusableDataDir;
    builder.build_error = "stop here";

    run_app(shell.self, builder, no_context);
    ASSERT_FALSE(builder.calls.empty());
    EXPECT_EQ(builder.calls.front(), "single_instance");

    // A second start brings the running window forward; its arguments change nothing.
    shell.windows.windows["main"].minimized = true;
    builder.second_instance(shell.handle, {"Pelvaro", "--updated", "tok", "--autostart"}, "/");
    EXPECT_EQ(shell.log, (CallLog{"windows.show main", "windows.unminimize main", "windows.focus main"}));
    const auto& main = shell.windows.windows["main"];
    EXPECT_TRUE(main.visible && !main.minimized && main.focused);
    EXPECT_TRUE(shell.loop.exit_codes.empty());
}

TEST_F(RunAppTest, ConfigurationBuildsOnAThreadWithItsOwnLargeStack) {
    shell.self.env["VOKT_DATA_DIR"] = kUnusableDataDir;
    pthread_t main_thread = pthread_self();
    std::size_t stack = 0;
    bool other_thread = false;
    auto factory = [&]() -> Result<std::shared_ptr<const AppContext>> {
        other_thread = !pthread_equal(pthread_self(), main_thread);
        pthread_attr_t attr;
        // A glibc extension that fills attr with the attributes of the running thread; the
        // attributes must be destroyed afterwards.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return std::shared_ptr<const AppContext>();
    };

    // The factory writes to locals of this test from another thread, so the checks below rely on
    // run_app having finished with that thread before it returns.
    run_app(shell.self, builder, factory);

    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_TRUE(builder.ran);
}

TEST_F(RunAppTest, FailedConfigurationEndsWith101OnStandardError) {
    auto factory = []() -> Result<std::shared_ptr<const AppContext>> {
        return base::fail(base::message_error("Asset-Tabelle fehlt."));
    };

    testing::internal::CaptureStderr();
    int code = run_app(shell.self, builder, factory);
    auto err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, 101);
    EXPECT_NE(err.find("Asset-Tabelle fehlt."), std::string::npos) << err;
    // The start ends before the run step, so the reason goes to standard error and no box appears.
    EXPECT_EQ(std::ranges::count(builder.calls, "run"), 0);
    EXPECT_TRUE(builder.start_errors.empty());
}

TEST_F(RunAppTest, ShellThatCannotBeBuiltShowsTheBoxAndEndsWith1) {
    builder.build_error = "WebKit fehlt";

    EXPECT_EQ(run_app(shell.self, builder, no_context), 1);
    EXPECT_EQ(builder.start_errors, (std::vector<std::string>{"Pelvaro konnte nicht starten.\n\nWebKit fehlt"}));
}

TEST_F(RunAppTest, FailedStateBuildEndsWith4WithTokenAndWithTheBoxWithout) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<int> exit_codes;
        std::vector<std::string> boxes;
    };
    // Error 20 is ENOTDIR on Linux: /dev/null is a device, so no folder can lie below it.
    const std::string box =
        "Pelvaro konnte nicht starten.\n\nDateifehler: Der Verzeichnisname ist ungültig. (os error 20)";
    const Case cases[] = {
        {{"Pelvaro", "--updated", "tok"}, {4}, {}},
        {{"Pelvaro", "--updated", "--autostart"}, {4}, {}},
        {{"Pelvaro", "--autostart", "--updated"}, {}, {box}}, // "--updated" last: no token
        {{"Pelvaro"}, {}, {box}},
    };
    for (const auto& c : cases) {
        // Hides the fixture's shell and builder, so that exit codes and boxes of one case do not
        // carry over into the next.
        FakeShell shell;
        FakeShellBuilder builder{shell};
        shell.self.env["VOKT_DATA_DIR"] = kUnusableDataDir;
        shell.self.argv = c.argv;

        testing::internal::CaptureStderr();
        // The return value is 0 in all four cases. The 4 is the code the loop was asked to exit
        // with, which the fake only records.
        EXPECT_EQ(run_app(shell.self, builder, no_context), 0);
        auto err = testing::internal::GetCapturedStderr();

        auto label = testing::PrintToString(c.argv);
        EXPECT_EQ(shell.loop.exit_codes, c.exit_codes) << label;
        EXPECT_EQ(shell.loop.start_errors, c.boxes) << label;
        EXPECT_EQ(err, "") << label; // nothing on stderr, and no App to log into
        EXPECT_EQ(shell.handle.state(), nullptr) << label;
    }
}

TEST(StartError, FormatsTheSentenceTwoLineFeedsAndTheError) {
    EXPECT_EQ(format_start_error(base::message_error("Die Datenbank ist gesperrt.")),
              "Pelvaro konnte nicht starten.\n\nDie Datenbank ist gesperrt.");
}

} // namespace
} // namespace pelvaro::app
