/*
 * Sends window-plugin calls through the shell command router with a label, a command name and JSON
 * arguments, then compares the awaited answer with what the fake window port logged. The first
 * tests cover what a window may do to itself, the later ones what is refused, by the router or by
 * the port. A refusal must leave the log empty, so a test clears it before each call it examines.
 * The last test leaves the router out and asks a minimal window backend directly.
 */
#include "app/ipc/shell_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/ipc/ipc_fixture.hpp"

namespace pelvaro::test {
namespace {

struct ShellCommandTest : ::testing::Test {
    ShellCommandTest() {
        // Window operations need an entry for their label: once "prompt" is erased, as a later
        // test does, minimising it fails with "no such window".
        shell.windows.windows["overlay"] = {};
        shell.windows.windows["prompt"] = {};
    }

    // Turns the answer given through a responder into a return value. The responder is handed over
    // to the router while the box is shared, so this side can still wait on it after the responder
    // has moved away.
    Answer route(std::string_view label, std::string_view name, const Value& arguments = Value::object()) {
        auto box = std::make_shared<AnswerBox>();
        app::route_shell_command(label, name, arguments, shell.handle, std::make_unique<RecordingResponder>(box));
        return box->wait();
    }

    FakeShell shell;
};

// One permitted call with its expected outcome; a null result means the command resolves without a
// value.
struct Case {
    std::string_view name;
    Value arguments;
    Value result;          // on success
    std::string_view call; // what the window port saw, with the label after it; empty: nothing
};

// Every command of the capability from every window, each acting on the calling window only.
TEST_F(ShellCommandTest, EachWindowMayCallEachOfTheElevenOnItself) {
    // Ten rows; listen is the eleventh command and is tested apart, because its result is an id
    // that cannot be written down beforehand.
    const std::vector<Case> cases{
        {"plugin:event|unlisten", {{"event", "snapshot"}, {"eventId", 1}}, nullptr, ""},
        {"plugin:event|emit", {{"event", "session-changed"}}, nullptr, ""},
        {"plugin:event|emit_to", {{"event", "overlay-data"}, {"target", "overlay"}}, nullptr, ""},
        {"plugin:window|close", Value::object(), nullptr, "windows.request_close"},
        {"plugin:window|minimize", Value::object(), nullptr, "windows.minimize"},
        {"plugin:window|toggle_maximize", Value::object(), nullptr, "windows.toggle_maximize"},
        {"plugin:window|internal_toggle_maximize", Value::object(), nullptr, "windows.toggle_maximize"},
        {"plugin:window|is_maximized", Value::object(), true, ""},
        {"plugin:window|start_dragging", Value::object(), nullptr, "windows.start_dragging"},
        {"plugin:window|start_resize_dragging", {{"direction", "southEast"}}, nullptr, "windows.start_resize_dragging"},
    };
    for (std::string_view label : {"main", "overlay", "prompt"}) {
        auto listened = route(label, "plugin:event|listen", {{"event", "snapshot"}, {"target", "any"}});
        EXPECT_TRUE(listened.resolved) << label << ": " << listened.text();
        EXPECT_TRUE(listened.value.is_number_unsigned()) << listened.text();
        for (const Case& c : cases) {
            // Set anew for each row, so the expected true of is_maximized does not depend on the
            // toggle rows that ran before it.
            shell.windows.windows[std::string(label)].maximized = true;
            shell.log.clear();
            auto answer = route(label, c.name, c.arguments);
            EXPECT_TRUE(answer.resolved) << label << " " << c.name << ": " << answer.text();
            EXPECT_EQ(answer.value, c.result) << label << " " << c.name;
            if (c.call.empty()) {
                // The streamed message is evaluated only when the check fails, so front() is never
                // called on an empty log.
                EXPECT_TRUE(shell.log.empty()) << label << " " << c.name << ": " << shell.log.front();
            } else {
                // Must be fatal: the next line indexes the log.
                ASSERT_EQ(shell.log.size(), 1u) << label << " " << c.name;
                // Compares a prefix such as "windows.minimize overlay", which leaves room for
                // further text after the label. Finding the caller's own label there shows that
                // the call acted on that window.
                EXPECT_TRUE(shell.log[0].starts_with(fmt::format("{} {}", c.call, label))) << shell.log[0];
            }
        }
    }
    // The emitted list is not cleared between rows, so this one check covers the emits of all
    // three windows.
    EXPECT_TRUE(shell.windows.emitted.empty()) << "a page's emit reached a window";
}

TEST_F(ShellCommandTest, SubscriptionsGetDistinctIds) {
    auto first = route("main", "plugin:event|listen", {{"event", "snapshot"}});
    auto second = route("overlay", "plugin:event|listen", {{"event", "snapshot"}});
    EXPECT_NE(first.value, second.value);
}

TEST_F(ShellCommandTest, RefusesOtherWindowsAndOtherCommandsWithoutTouchingAWindow) {
    struct Refusal {
        std::string_view label;
        std::string_view name;
    };
    // Labels and names must match exactly: "Main" with a capital and "close " with a trailing
    // space are refused like unknown ones.
    const std::vector<Refusal> refusals{
        {"foo", "plugin:event|listen"},     {"foo", "plugin:window|close"},        {"", "plugin:window|minimize"},
        {"Main", "plugin:window|minimize"}, {"overlay", "plugin:window|set_size"}, {"main", "plugin:window|set_size"},
        {"main", "plugin:window|close "},   {"prompt", "plugin:webview|print"},    {"main", "plugin:window|unminimize"},
    };
    for (const Refusal& r : refusals) {
        shell.log.clear();
        // No arguments are passed, so listen from "foo" also lacks its event. The text expected
        // below is still the refusal, which means permission is decided before the arguments are
        // read.
        auto answer = route(r.label, r.name);
        EXPECT_FALSE(answer.resolved) << r.label << " " << r.name;
        EXPECT_EQ(answer.text(), app::shell_command_refused_text(r.label, r.name));
        EXPECT_TRUE(shell.log.empty()) << r.label << " " << r.name;
    }
    // The loop takes its expected text from the application's own function; this literal pins the
    // wording itself.
    EXPECT_EQ(route("overlay", "plugin:window|set_size").text(),
              "Das Fenster „overlay“ darf den Befehl „plugin:window|set_size“ nicht aufrufen.");
}

TEST_F(ShellCommandTest, BadArgumentsAndPortFailuresAreRefusedWithTheirText) {
    EXPECT_EQ(route("main", "plugin:event|listen", Value::object()).text(),
              "Der Befehl „plugin:event|listen“ braucht den Text „event“.");
    EXPECT_EQ(route("main", "plugin:window|start_resize_dragging", {{"direction", "up"}}).text(),
              "Unbekannte Fensterkante „up“.");
    // The label stays permitted although its window is gone, so the call gets as far as the port
    // and the port's own error text becomes the answer.
    shell.windows.windows.erase("prompt");
    auto gone = route("prompt", "plugin:window|minimize");
    EXPECT_FALSE(gone.resolved);
    EXPECT_EQ(gone.text(), "no such window");
}

// A backend that has not learned the window operations refuses them rather than pretending.
TEST(WindowsPort, OperationsDefaultToARefusal) {
    // Overrides just enough to be instantiated. The operations called below, minimize,
    // is_maximized and request_close, are not among the overrides, so the base class answers them.
    struct Bare final : app::Windows {
        bool exists(std::string_view) override { return true; }
        Result<void> show(std::string_view) override { return {}; }
        Result<void> hide(std::string_view) override { return {}; }
        Result<void> unminimize(std::string_view) override { return {}; }
        Result<void> focus(std::string_view) override { return {}; }
        Result<bool> is_visible(std::string_view) override { return true; }
        Result<bool> is_minimized(std::string_view) override { return false; }
        Result<void> create(const app::WindowOptions&) override { return {}; }
        Result<void> close(std::string_view) override { return {}; }
        Result<void> set_title(std::string_view, std::string_view) override { return {}; }
        Result<std::optional<app::Monitor>> primary_monitor() override { return std::nullopt; }
        Result<void> move_to(std::string_view, std::int32_t, std::int32_t) override { return {}; }
        Result<void> emit(std::string_view, std::string_view, std::string_view) override { return {}; }
    } bare;
    EXPECT_FALSE(bare.minimize("main"));
    EXPECT_FALSE(bare.is_maximized("main"));
    EXPECT_EQ(base::format_core_error(bare.request_close("main").error()),
              "Das Fenster „main“ lässt sich hier nicht schließen.");
}

} // namespace
} // namespace pelvaro::test
