/*
 * Runs IPC commands by name through the fixture and compares their answers with what the stores
 * hold. A command either resolves with a JSON value or is refused with an error text, so the tests
 * check the resolved flag before they use the value. Where the answer is only null, the effect
 * counts: an emptied log, a flag in the app state or an exit code in the fake shell's loop.
 */
#include <gtest/gtest.h>

#include "app/ipc/dispatcher.hpp"
#include "app/state/start_error.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/store/themes.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::IpcTest;
using test::must;
using test::Value;

// Builds a theme from the first colour_count expected keys. The default takes all of them, a
// smaller count makes the theme incomplete, and a larger one would index past kThemeColorKeys. The
// id is left empty because save_theme assigns one that starts with "custom-".
Value theme_json(std::string_view name, std::size_t colour_count = store::kThemeColorKeys.size()) {
    Value colors = Value::object();
    for (std::size_t i = 0; i < colour_count; ++i)
        colors[std::string(store::kThemeColorKeys[i])] = "#8B5CF6";
    return Value{{"id", ""}, {"name", name}, {"colors", colors}};
}

TEST_F(IpcTest, GetSettingsAnswersTheStoredRecord) {
    auto settings = store::load_settings(*app->db);
    settings.theme = "ocean";
    settings.overlay.enabled = true;
    ASSERT_OK(store::store_settings(*app->db, settings));

    auto answer = call("get_settings");
    ASSERT_TRUE(answer.resolved) << answer.text();
    // Compared as compact text, so the order of the fields counts as well.
    EXPECT_EQ(answer.text(), base::json::write_compact(store::write_json(settings)));
}

TEST_F(IpcTest, SaveThemeStoresTheThemeAndListThemesOrdersByNameIgnoringCase) {
    // Saved before "Apfel" but listed after it, so the list doesn't follow the order of saving.
    // The spaces around the name are trimmed.
    auto saved = call("save_theme", Value{{"theme", theme_json("  zebra  ")}});
    ASSERT_TRUE(saved.resolved) << saved.text();
    EXPECT_EQ(saved.value["name"], "zebra");
    EXPECT_TRUE(saved.value["id"].get<std::string>().starts_with("custom-"));
    ASSERT_TRUE(call("save_theme", Value{{"theme", theme_json("Apfel")}}).resolved);

    auto listed = call("list_themes");
    ASSERT_TRUE(listed.resolved) << listed.text();
    ASSERT_EQ(listed.value.size(), 2u);
    EXPECT_EQ(listed.value[0]["name"], "Apfel");
    EXPECT_EQ(listed.value[1], saved.value);
}

TEST_F(IpcTest, SaveThemeRefusesAnInvalidThemeWithTheStoresTextAndStoresNothing) {
    // Ten colours are one short of the eleven required.
    auto refused = call("save_theme", Value{{"theme", theme_json("Zehn", 10)}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text(), "Das Design enthält nicht genau die elf erwarteten Farben.");
    EXPECT_EQ(call("list_themes").text(), "[]");
}

TEST_F(IpcTest, ClearLogDeletesEveryRowAndWritesNoneAboutIt) {
    store::log_info(*app->db, "App", "eins");
    store::log_warn(*app->db, "Profil", "zwei");

    auto answer = call("clear_log");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_TRUE(answer.value.is_null());
    // The limit leaves room for more than the two old rows, so a row about the clearing itself
    // would show up too.
    EXPECT_TRUE(must(store::query_log(*app->db, std::nullopt, "", 10)).empty());
}

TEST_F(IpcTest, ListProfilesAnswersTheStoredProfilesInStoredOrder) {
    ASSERT_OK(engine::seed_default_profiles(*app->db));

    auto answer = call("list_profiles");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.text(), base::json::write_compact(base::json::write_json(must(engine::load_profiles(*app->db)))));
    EXPECT_EQ(answer.value.size(), 5u);
}

TEST_F(IpcTest, ListSessionsAnswersTheNewestHundredWithoutTheManualOne) {
    auto& db = *app->db;
    ASSERT_OK(engine::create_manual_session(db, "2030-01-01T00:00:00+00:00"));
    std::string oldest;
    std::string newest;
    // One session more than the list holds, so exactly the first one drops out. The clock moves on
    // before each start, which gives every session its own time and makes the newest-first order
    // definite.
    for (int i = 0; i < 101; ++i) {
        clock.advance(std::chrono::seconds(1));
        auto id = must(engine::start_session(db, "p", fmt::format("Profil {}", i), "manual"));
        if (i == 0)
            oldest = id;
        newest = id;
    }

    auto answer = call("list_sessions");
    ASSERT_TRUE(answer.resolved) << answer.text();
    ASSERT_EQ(answer.value.size(), 100u);
    EXPECT_EQ(answer.value.front()["id"], newest);
    for (const auto& session : answer.value) {
        EXPECT_NE(session["id"], engine::kManualSessionId);
        EXPECT_NE(session["id"], oldest);
    }
}

TEST_F(IpcTest, CancelDownloadOnlySetsTheFlag) {
    auto answer = call("cancel_download");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_TRUE(app->download_cancel);
    // Again while nothing runs: still no failure.
    EXPECT_TRUE(call("cancel_download").resolved);
}

TEST_F(IpcTest, QuitAppEndsTheProgramNormally) {
    auto answer = call("quit_app");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_TRUE(answer.value.is_null());
    // The loop is a fake that records the exit code, so the test goes on and can check that the
    // program was ended exactly once.
    EXPECT_EQ(shell.loop.exit_codes, std::vector<int>{kExitNormal});
}

} // namespace
} // namespace pelvaro::app
