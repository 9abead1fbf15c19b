/*
 * Checks the set-up step that builds the App, writes the first log rows, creates the tray icon,
 * registers the hotkeys and shows the main window. A Start joins a temporary data folder to a fake
 * shell, and its run calls setup_app and returns the App that the shell's handle then holds. Tests
 * that need earlier data write it into the folder first, through open_before or write_outcome, and
 * close that database before the start opens the same file. They then compare log rows, settings,
 * the shell's call log, boxes and exit codes.
 */
#include "app/compose/setup.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/state/arguments.hpp"
#include "app/state/start_error.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "pelvaro/platform/machine.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/log_rows.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/without_root.hpp"

namespace pelvaro::app {
namespace {

using test::CallLog;
using test::FakeShell;
using test::must;

// Holds just the fields the tests compare, so a whole list of rows can be checked with one
// EXPECT_EQ.
struct Row {
    std::string level, area, message;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints a failed row as
// readable text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.level << " " << row.area << " " << row.message;
}

// Called without an area, it returns the rows of different areas together; the first test relies
// on that to see the App row ahead of the Update row.
std::vector<Row> log_rows(App& app, std::string_view area = "") {
    std::vector<Row> out;
    for (const auto& entry : test::log_rows(*app.db, area))
        out.push_back({entry.level, entry.area, entry.message});
    return out;
}

const Row kUrlRow{"info", "Update", "Update-Adresse https://updates.pelvaro.app eingetragen."};

// One start of the program on a data folder of its own, through the fake shell; the simulated
// machine lies in that folder too.
struct Start {
    // Only a reference, so the folder must outlive the Start. This also lets two starts run one
    // after the other on the same folder, as the first test does.
    const test::TempDir& dir;
    FakeShell shell;
    test::ScopedEnv env;

    explicit Start(const test::TempDir& folder, std::vector<std::string> argv = {"/opt/pelvaro/Pelvaro"})
        : dir(folder) {
        shell.self.env["VOKT_DATA_DIR"] = dir.path().string();
        shell.self.argv = std::move(argv);
        // The variable comes first, then the reset, so the next machine to be opened is the one in
        // this folder.
        env.set("VOKT_SIM_DIR", (dir / "sim").string());
        platform::use_machine(nullptr);
    }
    // The body runs before the members are destroyed, so VOKT_SIM_DIR is still set while the
    // machine is reset.
    ~Start() { platform::use_machine(nullptr); }

    // The automation loop is not started here: it would outlive the fake shell.
    std::shared_ptr<App> run(const std::optional<std::string>& token = std::nullopt) {
        // The replacement only leaves an entry in the shell's log, which lets a test see at which
        // point of set-up the loop would begin.
        setup_app(token, shell.handle, [this](app::AppHandle&) -> Result<void> {
            shell.log.push_back("loop.start");
            return {};
        });
        // Null when the state could not be built. A start that fails later, for example at the
        // tray, still returns its App.
        return shell.handle.state();
    }
};

// The database of a data folder before the program starts on it.
std::unique_ptr<store::Database> open_before(const test::TempDir& dir) {
    // Callers keep the result in a block of its own, so the database is closed again before the
    // start opens the file.
    return must(store::open_database(dir / "pelvaro.db"));
}

// Writes the same message for success and failure, so only "ok" can make the difference between
// the cases. The doubled braces are fmt's escape for single ones, and the "to" version is what a
// failed update leaves in update.failed.
void write_outcome(const test::TempDir& dir, bool ok) {
    std::filesystem::create_directories(dir / "updates");
    test::write_file(dir / "updates" / "outcome.json", fmt::format(R"({{
  "ok": {},
  "from": "0.11.0",
  "to": "0.12.0",
  "at": "2026-12-20T14:03:05+01:00",
  "message": "Installation abgebrochen."
}})",
                                                                   ok ? "true" : "false"));
}

TEST(Setup, LogsTheStartAndFillsAnEmptyUpdateAddressOnlyOnce) {
    test::TempDir dir;
    {
        auto db = open_before(dir);
        auto settings = store::load_settings(*db);
        settings.update_url = "";
        must(store::store_settings(*db, settings));
    }
    {
        Start first(dir);
        auto app = first.run();
        ASSERT_NE(app, nullptr);
        // Compares the complete log, so the order counts too: the start is logged before the
        // address is filled in.
        EXPECT_EQ(log_rows(*app),
                  (std::vector<Row>{{"info", "App", fmt::format("Pelvaro {} gestartet.", kAppVersion)}, kUrlRow}));
        EXPECT_EQ(store::load_settings(*app->db).update_url, "https://updates.pelvaro.app");
        EXPECT_FALSE(must(engine::load_profiles(*app->db)).empty()); // seeded
        EXPECT_TRUE(first.shell.loop.exit_codes.empty());
    }
    {
        // Emptied again by the user: it stays empty.
        auto db = open_before(dir);
        auto settings = store::load_settings(*db);
        settings.update_url = "";
        must(store::store_settings(*db, settings));
    }
    // This start finds the same empty address as the first one but leaves it alone. The App area
    // now has two rows, one for each start, while Update still has the single row of the first.
    Start second(dir);
    auto app = second.run();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(log_rows(*app, "App").size(), 2u);
    EXPECT_EQ(log_rows(*app, "Update"), (std::vector<Row>{kUrlRow}));
    EXPECT_EQ(store::load_settings(*app->db).update_url, "");
}

TEST(Setup, BuildsTheStateFromTheDataFolderAndTheProgramFolder) {
    struct Case {
        std::filesystem::path program;
        std::filesystem::path install_dir;
        std::string helper;
    };
    const Case cases[] = {
        {"/opt/pelvaro/Pelvaro", "/opt/pelvaro", "/opt/pelvaro/vokt-helper.exe"},
        {"Pelvaro", "", "vokt-helper.exe"}, // no parent folder
    };
    // The helper's path is the program's parent folder joined with the file name. The parent of
    // plain "Pelvaro" is an empty path, and joining to that gives "vokt-helper.exe" without a
    // leading slash.
    for (const auto& c : cases) {
        test::TempDir dir;
        Start start(dir);
        start.shell.self.program = c.program;
        // The token is kept as it was given, so it can be compared as a whole below.
        auto app = start.run("0c4a7f1e-0000-4000-8000-000000000001");
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->data_dir, dir.path());
        EXPECT_EQ(app->db->path(), dir / "pelvaro.db");
        EXPECT_EQ(app->install_dir, c.install_dir);
        EXPECT_EQ(app->engine->helper_path, c.helper);
        EXPECT_EQ(app->health_token.get(), "0c4a7f1e-0000-4000-8000-000000000001");
        EXPECT_FALSE(app->download_cancel.load());
        EXPECT_TRUE(app->overlay_payload.get().is_null());
    }
}

TEST(Setup, ProgramFileThatCannotBeFoundShowsTheBox) {
    test::TempDir dir;
    Start start(dir);
    // Empties the optional path, as when the system cannot name the running program. The start has
    // no token, so the failure is shown in a box.
    start.shell.self.program.reset();
    EXPECT_EQ(start.run(), nullptr);
    EXPECT_EQ(start.shell.loop.start_errors,
              (std::vector<std::string>{"Pelvaro konnte nicht starten.\n\nDateifehler: Das System kann die angegebene "
                                        "Datei nicht finden. (os error 2)"}));
}

using test::without_root;

// A simulated machine that cannot be opened ends the start like every failed start: the box
// without an update token, code 4 with one, and no App either way.
TEST(Setup, AMachineThatCannotBeOpenedEndsTheStart) {
    namespace fs = std::filesystem;
    // The lambdas capture nothing and so convert to plain function pointers. They take the path as
    // an argument because each case gets a new folder, known only inside the loop.
    struct Case {
        const char* what;
        void (*make)(const fs::path& sim);
        std::string (*reason)(const fs::path& sim);
    };
    const Case cases[] = {
        {"a file", [](const fs::path& sim) { test::write_file(sim, "x"); },
         [](const fs::path&) { return std::string("Der Verzeichnisname ist ungültig."); }},
        {"a database of random bytes",
         [](const fs::path& sim) {
             fs::create_directories(sim);
             std::string bytes;
             // A fixed pattern instead of real random numbers, so each run writes the same bytes:
             // 7, 138, 18 and so on.
             for (int i = 0; i < 4096; ++i)
                 bytes.push_back(static_cast<char>((i * 131 + 7) % 251));
             test::write_file(sim / "sim.db", bytes);
             // everyone's to write: only the content is wrong
             fs::permissions(sim, fs::perms::all);
             fs::permissions(sim / "sim.db", fs::perms(0666));
         },
         [](const fs::path& sim) { return "„" + (sim / "sim.db").string() + "“ ist keine Datenbank."; }},
        {"a folder nobody may write into",
         [](const fs::path& sim) {
             fs::create_directories(sim);
             // Everyone may read and enter the folder, but nobody may create a file in it.
             fs::permissions(sim, fs::perms(0555));
         },
         [](const fs::path&) { return std::string("Zugriff verweigert"); }},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        fs::permissions(dir.path(), fs::perms(0755)); // the child without root looks in
        const auto sim = dir / "sim";
        c.make(sim);
        // Root is not bound by permission bits and could write into the 0555 folder, so the starts
        // run without root. Only the collected text comes back, and the checks are made on it out
        // here.
        auto seen = without_root([&] {
            std::string text;
            // The start without a token comes first, so the expected text is the box followed by
            // "exit 4". Both starts meet the same broken machine, because the first one must not
            // repair it.
            for (auto token : {std::optional<std::string>(), std::optional<std::string>("tok")}) {
                Start start(dir);
                start.env.set("VOKT_SIM_DIR", sim.string());
                auto app = start.run(token);
                for (const auto& box : start.shell.loop.start_errors)
                    text += "box: " + box + "\n";
                for (int code : start.shell.loop.exit_codes)
                    text += fmt::format("exit {}\n", code);
                // This line is in no expected text, so an App built in spite of the error fails
                // the comparison.
                if (app)
                    text += "App built\n";
            }
            return text;
        });
        ASSERT_TRUE(seen.has_value()) << c.what << ": no start without root";
        auto box = format_start_error(
            fmt::format("Die simulierte Maschine in „{}“ lässt sich nicht öffnen: {}", sim.string(), c.reason(sim)));
        EXPECT_EQ(*seen, "box: " + box + "\nexit 4\n") << c.what;
    }
}

TEST(Setup, ReportsTheLastUpdateAndKeepsItForAppInfo) {
    // An ok without a value means that no outcome file is written. That case expects no Update row
    // at all: a new database does not have the empty address that the first test sets on purpose.
    struct Case {
        std::optional<bool> ok;
        std::vector<Row> update_rows;
        std::optional<std::string> failed;
    };
    const Case cases[] = {
        {false, {{"error", "Update", "Installation abgebrochen."}}, "0.12.0"},
        {true, {{"info", "Update", "Installation abgebrochen."}}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        if (c.ok)
            write_outcome(dir, *c.ok);
        Start start(dir);
        auto app = start.run();
        ASSERT_NE(app, nullptr);

        auto label = c.ok ? (*c.ok ? "ok" : "failed") : "none";
        EXPECT_EQ(log_rows(*app, "Update"), c.update_rows) << label;
        EXPECT_EQ(must(store::get_setting(*app->db, "update.failed")), c.failed) << label;
        auto outcome = app->update_outcome.get();
        // Must stop the test on a mismatch, because c.ok is dereferenced below as soon as there is
        // an outcome.
        ASSERT_EQ(outcome.has_value(), c.ok.has_value()) << label;
        if (outcome) {
            EXPECT_EQ(outcome->ok, *c.ok);
        }
        // The file is gone after the start, so the next one cannot report the same update again;
        // the App keeps the outcome in memory.
        EXPECT_FALSE(std::filesystem::exists(dir / "updates" / "outcome.json")) << label;
    }
}

TEST(Setup, AProfileLeftActiveIsNamedAndStaysActive) {
    test::TempDir dir;
    std::string session_id;
    {
        auto db = open_before(dir);
        // The session needs the id of an existing profile, so the default profiles are seeded here
        // before the program has ever started on this folder.
        must(engine::seed_default_profiles(*db));
        auto profile = must(engine::load_profiles(*db)).front();
        session_id = must(engine::start_session(*db, profile.id, "Wettkampf „Pro“", "Von Hand"));
    }
    Start start(dir);
    auto app = start.run();
    ASSERT_NE(app, nullptr);

    // The profile name brings quotation marks of its own, and the message puts its pair around
    // them without changing them.
    EXPECT_EQ(log_rows(*app, "Profil"),
              (std::vector<Row>{{"info", "Profil", "„Wettkampf „Pro““ war beim letzten Beenden noch aktiv."}}));
    auto active = must(engine::active_session(*app->db));
    ASSERT_TRUE(active.has_value());
    // The same id shows that the session went on and was not ended and opened anew.
    EXPECT_EQ(active->id, session_id);
}

TEST(Setup, ShowsTheMainWindowUnlessStartedMinimisedByAutostart) {
    struct Case {
        std::vector<std::string> argv;
        bool start_minimized;
        bool shown;
    };
    const Case cases[] = {
        {{"Pelvaro", "--autostart"}, true, false},
        {{"Pelvaro", "--updated", "--autostart"}, true, false}, // the token is "--autostart" too
        {{"Pelvaro", "--autostart"}, false, true},
        {{"Pelvaro"}, true, true},
        {{"Pelvaro"}, false, true},
    };
    // The window stays hidden only if both hold: "--autostart" is among the arguments and
    // start_minimized is set. In the second case "--autostart" is also taken as the update token
    // and still counts as autostart.
    for (const auto& c : cases) {
        test::TempDir dir;
        {
            auto db = open_before(dir);
            auto settings = store::load_settings(*db);
            settings.start_minimized = c.start_minimized;
            must(store::store_settings(*db, settings));
        }
        Start start(dir, c.argv);
        ASSERT_NE(start.run(update_token(c.argv)), nullptr);

        auto label = testing::PrintToString(c.argv) + (c.start_minimized ? " minimised" : "");
        EXPECT_EQ(start.shell.windows.windows["main"].visible, c.shown) << label;
        if (c.shown) {
            // The full order of a start with a window: the tray comes first, old hotkeys are
            // dropped before the three are registered, and the loop begins only after the window
            // has the focus.
            EXPECT_EQ(
                start.shell.log,
                (CallLog{"tray.create main", "tray.set_menu main", "tray.set_tooltip main Pelvaro",
                         "hotkeys.unregister_all", "hotkeys.register Ctrl+Alt+KeyB", "hotkeys.register Ctrl+Alt+KeyH",
                         "hotkeys.register Ctrl+Alt+KeyP", "windows.emit main hotkeys-applied", "windows.show main",
                         "windows.unminimize main", "windows.focus main", "loop.start"}))
                << label;
        }
    }
}

TEST(Setup, CreatesTheTrayIconWithTheWindowIcon) {
    test::TempDir dir;
    Start start(dir);
    // One pixel is enough: its four bytes of red, green, blue and alpha can be followed from the
    // loop's icon to the tray options.
    start.shell.loop.icon = Icon{1, 1, {0x1a, 0x10, 0x33, 0xff}};
    ASSERT_NE(start.run(), nullptr);

    ASSERT_EQ(start.shell.tray.created.size(), 1u);
    const auto& options = start.shell.tray.created.front();
    EXPECT_EQ(options.id, "main");
    ASSERT_TRUE(options.icon.has_value());
    EXPECT_EQ(options.icon->rgba, (std::vector<std::uint8_t>{0x1a, 0x10, 0x33, 0xff}));
    // A left click is meant to show the window, as the next test checks, so it must not open the
    // menu.
    EXPECT_FALSE(options.menu_on_left_click);
}

TEST(Setup, HandsTheTrayAndTheWindowEventsToTheirHandlers) {
    test::TempDir dir;
    Start start(dir, {"Pelvaro", "--autostart"});
    {
        auto db = open_before(dir);
        auto settings = store::load_settings(*db);
        settings.start_minimized = true;
        settings.close_to_tray = true;
        must(store::store_settings(*db, settings));
    }
    // Autostart together with start_minimized leaves the window hidden, so each change of
    // visibility below comes from the handler just called.
    ASSERT_NE(start.run(), nullptr);
    auto& main = start.shell.windows.windows["main"];

    const auto& options = start.shell.tray.created.front();
    ASSERT_TRUE(options.on_menu_event && options.on_icon_event);
    options.on_menu_event("show");
    EXPECT_TRUE(main.visible);

    ASSERT_TRUE(start.shell.windows.event_handler);
    EXPECT_EQ(start.shell.windows.event_handler("main", {WindowEvent::Kind::close_requested}),
              WindowEventAnswer::prevent_close);
    EXPECT_FALSE(main.visible); // closeToTray: hidden, not ended

    // The close request above has hidden the window, so this click has to show it again.
    options.on_icon_event({TrayIconEvent::Kind::click, MouseButton::left, ButtonState::up});
    EXPECT_TRUE(main.visible);
}

TEST(Setup, TrayThatCannotBeCreatedEndsTheStartWith101) {
    test::TempDir dir;
    Start start(dir);
    start.shell.tray.create_error = "Kein Symbol möglich.";

    testing::internal::CaptureStderr();
    auto app = start.run();
    auto err = testing::internal::GetCapturedStderr();

    // Unlike a failed state build, this failure shows no box: the reason goes to standard error
    // and the loop is asked to exit with 101.
    EXPECT_EQ(start.shell.loop.exit_codes, (std::vector<int>{101}));
    EXPECT_NE(err.find("Kein Symbol möglich."), std::string::npos) << err;
    EXPECT_TRUE(start.shell.loop.start_errors.empty());
    // Stopped at that step: what came before stays, the window stays hidden.
    ASSERT_NE(app, nullptr);
    // The one row is the start message, which was written before the tray was tried.
    EXPECT_EQ(log_rows(*app, "App").size(), 1u);
    EXPECT_FALSE(start.shell.windows.windows["main"].visible);
}

TEST(Setup, QuitEndsWithCode0) {
    FakeShell shell;
    // Needs no App and no data folder, because quitting goes through the shell's handle alone.
    quit_app(shell.handle);
    EXPECT_EQ(shell.loop.exit_codes, (std::vector<int>{0}));
}

} // namespace
} // namespace pelvaro::app
