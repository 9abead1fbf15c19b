// An update end to end on the real programs in a virtual display: Pelvaro in its window, with the
// local HTTPS server as its update server, checks and installs a release from the page; the real
// vokt-supervisor runs the release's installer (a script), starts the new program, which reports
// ready from its page, or rolls back and starts the old one again; the next start shows the outcome.
//
// The program under test is a test build of Pelvaro (the same sources, the test server's key
// compiled in, and a driver that runs the scripts this test hands it in the main page).

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base/json.hpp"
#include "core/store/database.hpp"
#include "core/store/settings.hpp"
#include "core/update/file_digest.hpp"
#include "tests/gui/gui_session.hpp"
#include "tests/support/https_server.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/update_fixtures.hpp"

namespace pelvaro::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::must;
using test::read_file;
using test::read_proc_file;
using test::write_file;

const std::string kMainTitle = "Pelvaro";
const std::string kTarget = "0.13.0";
// WebKit's first start in a sanitizer build is slow; every wait ends as soon as its condition holds.
constexpr auto kStartTimeout = 90s;
constexpr auto kStepTimeout = 60s;

// The seed of the key pair whose public half the test build carries.
constexpr std::string_view kSeed = "pelvaro-update-road-test-seed-01";

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::vector<std::string> command_line_of(pid_t pid) {
    const std::string raw = read_proc_file(fmt::format("/proc/{}/cmdline", pid));
    std::vector<std::string> args;
    std::string arg;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    return args;
}

// Processes below this one: the programs the supervisor starts come back to the test when their
// parent ends (the test is their subreaper).
std::vector<pid_t> descendants() {
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = read_proc_file(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
            children[ppid].push_back(std::stoi(name));
    }
    std::vector<pid_t> found;
    std::deque<pid_t> open{getpid()};
    while (!open.empty()) {
        pid_t pid = open.front();
        open.pop_front();
        for (pid_t child : children[pid]) {
            found.push_back(child);
            open.push_back(child);
        }
    }
    return found;
}

// The part of the page's text that shows the outcome, and what app_info says after the start.
std::string outcome_script(std::string_view message) {
    return fmt::format(R"JS(
const call = async (command, args) => {{
  const r = await fetch("ipc://localhost/" + command, {{ method: "POST", headers: {{ "Content-Type": "application/json" }}, body: JSON.stringify(args) }});
  return JSON.parse(await r.text());
}};
const wanted = {};
const deadline = Date.now() + 30000;
while (!document.body.innerText.includes(wanted) && Date.now() < deadline)
  await new Promise((resolve) => setTimeout(resolve, 50));
const toasts = [...document.querySelectorAll("[role=status]")].map((t) => t.innerText);
const shown = document.body.innerText.includes(wanted) ? "shown" : "not shown, toasts: " + JSON.stringify(toasts);
const info = await call("app_info", {{}});
const update = await call("get_update_info", {{}});
return JSON.stringify({{ shown, outcome: info.outcome, failed: update.failed }});
)JS",
                       base::json::write_compact(base::json::Value(std::string(message))));
}

const std::string kInstallScript = fmt::format(R"JS(
// As a user would: once the window has read its start data.
while (document.documentElement.dataset.ready !== "true")
  await new Promise((resolve) => setTimeout(resolve, 50));
const call = async (command, args) => {{
  const r = await fetch("ipc://localhost/" + command, {{ method: "POST", headers: {{ "Content-Type": "application/json" }}, body: JSON.stringify(args) }});
  return r.status + " " + (await r.text());
}};
const checked = await call("check_update", {{}});
if (!checked.startsWith("200 ")) return "check_update: " + checked;
return "install_version: " + (await call("install_version", {{ version: "{}", acceptOldDatabase: false }}));
)JS",
                                               kTarget);

class UpdateRoad : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Orphans of the hand-over (the supervisor, the program it starts) come back here, so the
        // test can reap them and none outlives it.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        display_ = new VirtualDisplay(1600, 1000);
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        char pattern[] = "/tmp/pelvaro-update-road-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* dir : {"data", "sim", "home", "config", "share", "cache", "runtime", "install", "scripts"})
            fs::create_directories(root_ / dir);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(UPDATE_ROAD_APP_PATH, program());
        fs::copy_file(VOKT_HELPER_PATH, root_ / "install/vokt-helper");
        fs::copy_file(VOKT_SUPERVISOR_PATH, root_ / "install/vokt-supervisor");
        original_program_ = must(update::sha256_file(program()));

        auto db = must(store::open_database(root_ / "data/pelvaro.db"));
        auto settings = store::load_settings(*db);
        settings.update_url = server_.url("");
        settings.update_ca_pem = server_.ca_pem();
        must(store::store_settings(*db, settings));
    }

    void TearDown() override {
        // Whatever still runs of the programs (never the display server) ends with the test.
        wait_until(
            [&] {
                bool left = false;
                for (pid_t pid : descendants()) {
                    if (read_proc_file(fmt::format("/proc/{}/comm", pid)).starts_with("Xvfb"))
                        continue;
                    left = true;
                    kill(pid, SIGKILL);
                }
                while (waitpid(-1, nullptr, WNOHANG) > 0) {
                }
                return !left;
            },
            10s);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path program() const { return root_ / "install/Pelvaro"; }
    fs::path updates() const { return root_ / "data/updates"; }

    // The release 0.13.0 whose installer is a shell script; it sees the install folder as "$folder".
    void publish(std::string_view installer_body) {
        const fs::path installer = root_ / "installer.exe";
        write_file(installer, "#!/bin/sh\nall=\"$*\"\nfolder=\"${all#*/D=}\"\n" + std::string(installer_body));
        update::Release release = test::valid_release(kTarget);
        release.size = fs::file_size(installer);
        release.sha256 = must(update::sha256_file(installer));
        const std::string manifest = test::manifest_text(test::manifest_of({release}));

        std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
        std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
        crypto_sign_seed_keypair(public_key.data(), secret_key.data(),
                                 reinterpret_cast<const unsigned char*>(kSeed.data()));
        ASSERT_EQ(test::to_base64({reinterpret_cast<const char*>(public_key.data()), public_key.size()}),
                  UPDATE_ROAD_PUBLIC_KEY)
            << "the seed no longer matches the key the test build carries";
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(),
                             secret_key.data());

        server_.serve("/manifests/stable.json", manifest);
        server_.serve("/manifests/stable.json.sig", test::to_base64(signature) + "\n");
        server_.serve("/" + release.file, read_file(installer));
    }

    Environment environment() const {
        Environment env = program_environment(display_->name(), root_);
        env["PELVARO_PAGE_SCRIPTS"] = (root_ / "scripts").string();
        return env;
    }

    Process& start() {
        const fs::path log = root_ / fmt::format("stderr-{}.txt", started_.size());
        started_.push_back(start_program({program().string()}, environment(), log));
        return started_.back();
    }

    // Hands a script to the next program whose main page is up; its answer, once there, is in
    // answer(name).
    void hand_script(const std::string& name, const std::string& body) {
        write_file(root_ / "scripts" / (name + ".part"), body);
        fs::rename(root_ / "scripts" / (name + ".part"), root_ / "scripts" / (name + ".js"));
    }
    std::optional<std::string> answer(const std::string& name, std::chrono::milliseconds timeout) {
        const fs::path out = root_ / "scripts" / (name + ".out");
        if (!wait_until([&] { return fs::exists(out); }, timeout))
            return std::nullopt;
        return read_file(out);
    }

    // A copy of the program that runs from the install folder and is not `except`.
    std::optional<pid_t> other_program(pid_t except, std::chrono::milliseconds timeout) {
        std::optional<pid_t> found;
        wait_until(
            [&] {
                for (pid_t pid : descendants()) {
                    auto args = command_line_of(pid);
                    if (pid != except && !args.empty() && args[0] == program().string())
                        found = pid;
                }
                return found.has_value();
            },
            timeout);
        return found;
    }

    void shoot(pid_t pid, const std::string& name) {
        auto window = wait_for_window(display_->x(), pid, kMainTitle, 5s);
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(
            Screenshot(display_->x(), window->id).write_png(fs::path(PELVARO_SCREENSHOT_DIR) / (name + ".png")));
    }

    std::string stderr_texts() const {
        std::string all;
        for (const Process& p : started_)
            all += p.stderr_text();
        return all + "\nsupervisor.log:\n" + read_file(updates() / "supervisor.log");
    }

    // Installs 0.13.0 from the old program's page and waits for the old program to end.
    void install_from_the_page() {
        Process& old = start();
        ASSERT_TRUE(wait_for_window(display_->x(), old.pid, kMainTitle, kStartTimeout)) << stderr_texts();
        hand_script("install", kInstallScript);
        auto code = old.wait(kStepTimeout);
        ASSERT_TRUE(code.has_value()) << "the old program still runs; page: "
                                      << answer("install", 0ms).value_or("no answer") << "\n"
                                      << stderr_texts();
        EXPECT_EQ(*code, 0) << stderr_texts();
    }

    static VirtualDisplay* display_;
    fs::path root_;
    test::HttpsServer server_;
    std::string original_program_; // its digest
    std::deque<Process> started_;
};

VirtualDisplay* UpdateRoad::display_ = nullptr;

base::json::Value parsed(const std::optional<std::string>& text) {
    auto value = base::json::parse(text.value_or(""));
    return value ? *value : base::json::Value();
}

TEST_F(UpdateRoad, TheNewVersionReportsReadyAndTheNextStartShowsTheOutcome) {
    const fs::path build = UPDATE_ROAD_APP_PATH;
    publish(fmt::format("cp '{}' \"$folder/Pelvaro.new\" && mv \"$folder/Pelvaro.new\" \"$folder/Pelvaro\" &&\n"
                        "echo {} > \"$folder/version.txt\"\n",
                        build.string(), kTarget));
    install_from_the_page();
    if (HasFatalFailure())
        return;

    // The supervisor started what the installer put there, with the job's token.
    auto updated = other_program(0, kStepTimeout);
    ASSERT_TRUE(updated) << stderr_texts();
    const auto args = command_line_of(*updated);
    ASSERT_EQ(args.size(), 3u) << stderr_texts();
    EXPECT_EQ(args[1], "--updated");
    EXPECT_EQ(args[2].size(), 36u);
    EXPECT_EQ(read_file(root_ / "install/version.txt"), kTarget + "\n");

    // Its page said app_ready, so the supervisor wrote a good outcome and left it running.
    const fs::path outcome_file = updates() / "outcome.json";
    // the file is there a moment before its text
    base::json::Value outcome;
    ASSERT_TRUE(wait_until([&] { return (outcome = parsed(read_file(outcome_file))).is_object(); }, kStartTimeout))
        << stderr_texts();
    EXPECT_EQ(outcome.value("ok", false), true) << outcome.dump();
    EXPECT_EQ(outcome.value("from", ""), "0.12.0");
    EXPECT_EQ(outcome.value("to", ""), kTarget);
    EXPECT_EQ(outcome.value("message", ""), "Version 0.13.0 ist installiert.");
    EXPECT_EQ(read_file(updates() / "healthy"), args[2]);
    EXPECT_FALSE(fs::exists(updates() / "job.json"));
    EXPECT_NE(read_file(updates() / "supervisor.log").find("Neue Version meldet sich bereit"), std::string::npos);
    shoot(*updated, "update-new-version");
    ASSERT_EQ(kill(*updated, SIGTERM), 0);
    ASSERT_TRUE(wait_until([&] { return waitpid(*updated, nullptr, WNOHANG) == *updated || kill(*updated, 0) != 0; },
                           kStepTimeout));

    // The start after that one reads the outcome and shows it once.
    hand_script("outcome", outcome_script("Version 0.13.0 ist installiert."));
    Process& next = start();
    auto shown = parsed(answer("outcome", kStartTimeout));
    EXPECT_EQ(shown.value("shown", ""), "shown") << shown.dump() << stderr_texts();
    EXPECT_TRUE(shown.contains("outcome") && shown["outcome"].is_null()) << shown.dump();
    EXPECT_EQ(shown.value("failed", true), false);
    EXPECT_FALSE(fs::exists(outcome_file));
    shoot(next.pid, "update-outcome-ok");
}

TEST_F(UpdateRoad, AFailingInstallerBringsTheOldVersionBackWithTheReason) {
    // It breaks the program file before it fails: the roll-back has to put it back.
    publish("echo kaputt > \"$folder/Pelvaro\"\nexit 3\n");
    install_from_the_page();
    if (HasFatalFailure())
        return;

    const std::string message = "Der Installer ist fehlgeschlagen. Version 0.12.0 wurde automatisch wiederhergestellt.";
    hand_script("outcome", outcome_script(message));
    auto restarted = other_program(0, kStepTimeout);
    ASSERT_TRUE(restarted) << stderr_texts();
    EXPECT_EQ(command_line_of(*restarted).size(), 1u); // the old version, without a token
    auto shown = parsed(answer("outcome", kStartTimeout));
    EXPECT_EQ(shown.value("shown", ""), "shown") << shown.dump() << stderr_texts();
    EXPECT_TRUE(shown.contains("outcome") && shown["outcome"].is_null()) << shown.dump();
    // The version that failed is not offered as if nothing had happened.
    EXPECT_EQ(shown.value("failed", false), true) << shown.dump();
    EXPECT_EQ(must(update::sha256_file(program())), original_program_);
    EXPECT_FALSE(fs::exists(updates() / "outcome.json"));
    EXPECT_FALSE(fs::exists(updates() / "job.json"));
    const std::string log = read_file(updates() / "supervisor.log");
    EXPECT_NE(log.find("Installer beendet: exit code: 3"), std::string::npos) << log;
    EXPECT_NE(log.find("Starte die bisherige Version"), std::string::npos) << log;
    shoot(*restarted, "update-outcome-failed");
}

} // namespace
} // namespace pelvaro::gui
