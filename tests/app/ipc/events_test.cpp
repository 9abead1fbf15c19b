/*
 * Checks which windows receive each event and with which JSON payload, using a fake shell that
 * records what was emitted. Events go to the main, overlay and prompt windows alike, except
 * overlay data, which goes to the overlay alone. The tests call the `send_` functions directly and
 * then the same routes by event name through `WindowEvents`, the sink the core reports its
 * progress to.
 */
#include "app/ipc/events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tests/app/support/fake_shell.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::app {
namespace {

using base::json::Value;
using Emitted = test::FakeWindows::Emitted;

// Adds the two extra windows. The main window is not added here, yet the expected lists count on
// it, so the fake shell has to bring it along.
struct EventsTest : ::testing::Test {
    EventsTest() {
        shell.windows.windows["overlay"] = {};
        shell.windows.windows["prompt"] = {};
    }

    // The expected record of one event sent to all windows. The result is compared as a vector, so
    // the order main, overlay, prompt is part of the check and has to match the order of emission.
    std::vector<Emitted> to_all(std::string_view event, std::string_view payload) {
        std::vector<Emitted> out;
        for (std::string label : {"main", "overlay", "prompt"})
            out.push_back({label, std::string(event), std::string(payload)});
        return out;
    }

    test::FakeShell shell;
};

// Payloads of large records are compared with the output of the same JSON writers, so new fields
// need no change here; small ones are spelled out, which pins their key names and the null for an
// unknown total.
TEST_F(EventsTest, EachEventCarriesItsPayloadToEveryWindowAndOverlayDataToTheOverlayOnly) {
    store::Settings settings = store::default_settings();
    system::Snapshot snapshot;
    update::UpdateInfo info{.current = "0.12.0"};
    engine::SessionReport report;
    report.session.id = "s1";
    const std::string overlay = R"({"fps":144})";
    const std::string settings_json = base::json::write_compact(store::write_json(settings));
    const std::string snapshot_json = base::json::write_compact(system::write_json(snapshot));
    const std::string info_json = base::json::write_compact(update::update_info_to_json(info));
    const std::string report_json = base::json::write_compact(engine::write_json(report));

    struct Case {
        // Wraps each sender in one signature, since they take different arguments and the loop has
        // to call them alike.
        std::function<void(AppHandle&)> send;
        std::string event;
        std::string payload;
    };
    const std::vector<Case> cases{
        {[&](AppHandle& h) { send_settings_changed(h, settings); }, "settings-changed", settings_json},
        {[](AppHandle& h) { send_session_changed(h); }, "session-changed", "null"},
        {[&](AppHandle& h) { send_snapshot(h, snapshot); }, "snapshot", snapshot_json},
        {[](AppHandle& h) { send_hotkeys_applied(h); }, "hotkeys-applied", "null"},
        {[](AppHandle& h) {
             send_bench_status(h, Value{{"phase", "waiting"}});
         },
         "bench-status", R"({"phase":"waiting"})"},
        {[](AppHandle& h) {
             send_bench_done(h, Value{{"id", "b1"}});
         },
         "bench-done", R"({"id":"b1"})"},
        {[](AppHandle& h) { send_bench_error(h, "Die Messung wurde verworfen."); }, "bench-error",
         R"("Die Messung wurde verworfen.")"},
        {[&](AppHandle& h) { send_update_info(h, info); }, "update-info", info_json},
        {[](AppHandle& h) { send_update_progress(h, {.id = "0.13.0", .done = 5, .total = 10}); }, "update-progress",
         R"({"id":"0.13.0","done":5,"total":10})"},
        {[](AppHandle& h) { send_tool_progress(h, {.id = "hwinfo", .done = 1, .total = std::nullopt}); },
         "tool-progress", R"({"id":"hwinfo","done":1,"total":null})"},
        {[](AppHandle& h) { send_review_profile(h, "p-1"); }, "review-profile", R"("p-1")"},
        {[&](AppHandle& h) { send_restore_report(h, report); }, "restore-report", report_json},
        {[](AppHandle& h) { send_confirm_quit(h); }, "confirm-quit", "null"},
    };
    // Starts with the one event sent outside the loop; without it the final comparison with
    // `kEventNames` would come up one short.
    std::set<std::string> names{"overlay-data"};
    for (const auto& c : cases) {
        names.insert(c.event);
        // The record grows with every emit, so it is emptied before each case to hold that event
        // alone.
        shell.windows.emitted.clear();
        c.send(shell.handle);
        EXPECT_EQ(shell.windows.emitted, to_all(c.event, c.payload)) << c.event;
    }

    shell.windows.emitted.clear();
    send_overlay_data(shell.handle, test::must(base::json::parse(overlay)));
    EXPECT_EQ(shell.windows.emitted, (std::vector<Emitted>{{"overlay", "overlay-data", overlay}}));
    // Together: every event the pages listen to.
    EXPECT_EQ(names, std::set<std::string>(kEventNames.begin(), kEventNames.end()));
}

// Sending is best effort: a missing window does not keep the others from getting the event, and an
// overlay event without an overlay is dropped, not sent elsewhere.
TEST_F(EventsTest, AWindowThatIsMissingOrRefusesIsSkipped) {
    shell.windows.windows.erase("prompt");
    send_session_changed(shell.handle);
    EXPECT_EQ(shell.windows.emitted,
              (std::vector<Emitted>{{"main", "session-changed", "null"}, {"overlay", "session-changed", "null"}}));

    shell.windows.windows.erase("overlay");
    // Clears the two session events, so that an empty record really speaks for the overlay call.
    shell.windows.emitted.clear();
    send_overlay_data(shell.handle, Value(nullptr));
    EXPECT_TRUE(shell.windows.emitted.empty());

    // Main is the one window left by now, so this tries a window that exists but refuses the
    // event.
    shell.windows.fail_emit = true;
    send_confirm_quit(shell.handle); // no failure reaches the sender
    EXPECT_TRUE(shell.windows.emitted.empty());
}

TEST_F(EventsTest, TheCoresProgressReachesTheWindowsByEventName) {
    WindowEvents sink(shell.handle);
    // Called through the base class, as the core does, so the test also covers that the override
    // is the one reached.
    update::EventSink& core_side = sink;
    // The name alone decides the route: `overlay-data` gives one record and `tool-progress` three,
    // one for each window.
    core_side.emit("overlay-data", Value(1));
    core_side.emit("tool-progress", Value(2));
    EXPECT_EQ(shell.windows.emitted, (std::vector<Emitted>{{"overlay", "overlay-data", "1"},
                                                           {"main", "tool-progress", "2"},
                                                           {"overlay", "tool-progress", "2"},
                                                           {"prompt", "tool-progress", "2"}}));
}

} // namespace
} // namespace pelvaro::app
