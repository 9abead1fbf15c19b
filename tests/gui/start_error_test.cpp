// The real Pelvaro on a simulated machine that cannot be opened: the start-error box, and the
// signals that end the program while the box waits for the user.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/gui/gui_session.hpp"

namespace pelvaro::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A sanitizer build under load is slow to its first window; these are bounds, not expectations.
constexpr auto kBoxTimeout = 90s;
constexpr auto kEndTimeout = 30s;

// One virtual display serves the whole suite, while each test gets its own folder tree and its own
// list of started programs.
class StartErrorBox : public testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new VirtualDisplay(1200, 800); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/pelvaro-gui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* dir : {"data", "home", "config", "share", "cache", "runtime"})
            fs::create_directories(root_ / dir);
        fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }

    void TearDown() override {
        // A failed ASSERT leaves the test body early with its program still running. Such programs
        // are killed before their folder is removed, so they cannot keep writing into it.
        for (Process& p : started_) {
            if (p.running()) {
                kill(p.pid, SIGKILL);
                p.wait(5s);
            }
        }
        // With an error code, remove_all reports a failure here instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    Process& start_on_machine(const fs::path& sim) {
        Environment env = program_environment(display_->name(), root_);
        env["VOKT_SIM_DIR"] = sim.string();
        // The count before the push numbers the log: the first program writes stderr-0.txt, the
        // second stderr-1.txt.
        const fs::path log = root_ / ("stderr-" + std::to_string(started_.size()) + ".txt");
        started_.push_back(start_program({PELVARO_PATH}, env, log));
        return started_.back();
    }

    static VirtualDisplay* display_;
    fs::path root_;
    std::deque<Process> started_; // references to its elements stay valid
};

VirtualDisplay* StartErrorBox::display_ = nullptr;

// `make` puts the unusable machine at the path it is given, and `signal` is what ends the program
// once its box shows.
struct Case {
    const char* what;
    std::function<void(const fs::path& sim)> make;
    int signal;
};

TEST_F(StartErrorBox, EndsWithOneWhenTerminatedOrInterruptedWhileItShows) {
    const Case cases[] = {
        {"the machine's folder is a file", [](const fs::path& sim) { std::ofstream(sim) << "x"; }, SIGTERM},
        {"its database is random bytes",
         [](const fs::path& sim) {
             // The folder itself is valid here, so the start gets past it and fails at the file
             // inside.
             fs::create_directories(sim);
             std::ofstream out(sim / "sim.db", std::ios::binary);
             // The bytes follow a fixed formula, beginning 7, 138, 18, so every run gets the same
             // broken file.
             for (int i = 0; i < 4096; ++i)
                 out.put(static_cast<char>((i * 131 + 7) % 251));
         },
         SIGINT},
    };
    for (const auto& c : cases) {
        // started_ grows by one per case, so the cases use sim-0 and sim-1 and never meet each
        // other's files.
        const fs::path sim = root_ / ("sim-" + std::to_string(started_.size()));
        c.make(sim);
        Process& p = start_on_machine(sim);
        // The signal may only go out once the box is up; sent earlier, it would test the start
        // instead of the waiting box.
        auto box = wait_for_window(display_->x(), p.pid, "Pelvaro", kBoxTimeout);
        ASSERT_TRUE(box.has_value()) << c.what << "; stderr:\n" << p.stderr_text();
        // One picture is enough, so only the SIGTERM case takes it.
        if (c.signal == SIGTERM) {
            std::this_thread::sleep_for(500ms); // let it paint
            ASSERT_TRUE(Screenshot(display_->x(), box->id)
                            .write_png(fs::path(PELVARO_SCREENSHOT_DIR) / "start-error-machine.png"));
        }

        ASSERT_EQ(kill(p.pid, c.signal), 0) << c.what;
        auto code = p.wait(kEndTimeout);
        ASSERT_TRUE(code.has_value()) << c.what << ": the box stayed after " << strsignal(c.signal);
        // An exit code of 1 means the program still reports the failed start, rather than a normal
        // end, after the signal.
        EXPECT_EQ(*code, 1) << c.what << "; stderr:\n" << p.stderr_text();
        // The C++ runtime prints this text when std::terminate runs, so finding it would mean the
        // program crashed on its way out.
        EXPECT_EQ(p.stderr_text().find("terminate called"), std::string::npos) << c.what;
    }
}

} // namespace
} // namespace pelvaro::gui
