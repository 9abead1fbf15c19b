/*
 * Covers remembered window geometry from its JSON text to the plan for reopening a window. The
 * first tests take the text alone: a round trip, then malformed input, which costs entries but
 * raises no error. The next goes through a real file in a temporary folder, and the last feeds
 * plan_restore fixed monitors, so no display is needed.
 */
#include "app/shell/gtk/window_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace pelvaro::app {
namespace {

namespace fs = std::filesystem;

TEST(WindowStates, WriteAndReadBack) {
    const WindowStates states{
        {"main", {.x = -20, .y = 40, .width = 1280, .height = 820, .maximized = true}},
        {"other", {.x = 1, .y = 2, .width = 3, .height = 4, .fullscreen = true}},
    };
    EXPECT_EQ(parse_window_states(write_window_states(states)), states);
}

TEST(WindowStates, UnreadableEntriesAreDropped) {
    // The number is how many windows survive. A missing, mistyped or zero size drops its window,
    // and so does a bad optional field such as "maximized": "yes". An unknown key is ignored, and
    // a bad neighbour like "prompt": 7 leaves "main" intact. In the last row "main" appears twice,
    // the second time without a size, and nothing is kept.
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 0},
        {"not json", 0},
        {"[]", 0},
        {R"({"main": {"x": 1, "y": 2, "width": 900, "height": 600}})", 1},
        {R"({"main": {"x": 1, "y": 2, "width": 900}})", 0},
        {R"({"main": {"x": 1, "y": 2, "width": "900", "height": 600}})", 0},
        {R"({"main": {"x": 1, "y": 2, "width": 0, "height": 600}})", 0},
        {R"({"main": {"x": 1, "y": 2, "width": 900, "height": 600, "maximized": "yes"}})", 0},
        {R"({"main": {"x": 1, "y": 2, "width": 900, "height": 600}, "prompt": 7})", 1},
        {R"({"main": {"x": 1, "y": 2, "width": 900, "height": 600, "visible": true}})", 1},
        {R"({"main": {"x": 1, "y": 2, "width": 900, "height": 600}, "main": {"x": 1}})", 0},
    };
    for (const auto& [text, entries] : cases)
        EXPECT_EQ(parse_window_states(text).size(), entries) << text;
}

TEST(WindowStates, SavedFileReplacesTheOldOneAndCreatesItsFolder) {
    // mkdtemp overwrites the XXXXXX in place, so this has to be a writable array; afterwards it
    // holds the path that remove_all deletes.
    char pattern[] = "/tmp/window-state-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The folder between does not exist yet, so the first load meets a missing file and the first
    // save has to create the folder.
    const fs::path file = fs::path(pattern) / "de.vokt.profile" / ".window-state.json";
    EXPECT_TRUE(load_window_states(file).empty());

    const WindowStates first{{"main", {.x = 1, .y = 2, .width = 900, .height = 600}}};
    const WindowStates second{{"main", {.x = 5, .y = 6, .width = 1000, .height = 700, .maximized = true}}};
    ASSERT_TRUE(save_window_states(file, first));
    EXPECT_EQ(load_window_states(file), first);
    ASSERT_TRUE(save_window_states(file, second));
    EXPECT_EQ(load_window_states(file), second);
    // concat appends to the file name without a separator, giving ".window-state.json.tmp" in the
    // same folder; no such file may stay behind after a save.
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".tmp")));
    fs::remove_all(pattern);
}

TEST(PlanRestore, Cases) {
    const WindowSize configured{1280, 820};
    const WindowSize minimum{900, 600};
    const std::vector<Rect> one_screen{{0, 0, 1920, 1080}};
    const std::vector<Rect> two_screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const WindowGeometry saved{.x = 100, .y = 50, .width = 1000, .height = 700};
    const WindowStateOptions all;
    WindowStateOptions size_only;
    // Turns off three options and leaves the rest at their defaults, for the row where a saved
    // position and maximized flag must be ignored.
    size_only.position = size_only.maximized = size_only.fullscreen = false;

    struct Case {
        const char* name;
        std::optional<WindowGeometry> saved;
        WindowStateOptions options;
        std::vector<Rect> monitors;
        RestorePlan expected;
    };
    // On one screen 1920 wide, x = 2000 lies beyond the edge, so the position is dropped and the
    // size kept; with the second screen at 1920 to 3200 the same window fits from 2000 to 3000. At
    // x = -900 a width of 1000 leaves only 100 pixels showing, too few to keep the place.
    const Case cases[] = {
        {"first start", std::nullopt, all, one_screen, {.size = configured}},
        {"remembered place", saved, all, one_screen, {.size = {1000, 700}, .position = std::pair{100, 50}}},
        {"never below the minimum",
         WindowGeometry{.x = 10, .y = 10, .width = 400, .height = 300},
         all,
         one_screen,
         {.size = {900, 600}, .position = std::pair{10, 10}}},
        {"place on a monitor that is gone",
         WindowGeometry{.x = 2000, .y = 100, .width = 1000, .height = 700},
         all,
         one_screen,
         {.size = {1000, 700}}},
        {"place on the second monitor",
         WindowGeometry{.x = 2000, .y = 100, .width = 1000, .height = 700},
         all,
         two_screens,
         {.size = {1000, 700}, .position = std::pair{2000, 100}}},
        {"mostly off screen",
         WindowGeometry{.x = -900, .y = 100, .width = 1000, .height = 700},
         all,
         one_screen,
         {.size = {1000, 700}}},
        {"no monitors known", saved, all, {}, {.size = {1000, 700}}},
        {"maximised and full screen",
         WindowGeometry{.x = 100, .y = 50, .width = 1000, .height = 700, .maximized = true, .fullscreen = true},
         all,
         one_screen,
         {.size = {1000, 700}, .position = std::pair{100, 50}, .maximized = true, .fullscreen = true}},
        {"only the size kept",
         WindowGeometry{.x = 100, .y = 50, .width = 1000, .height = 700, .maximized = true},
         size_only,
         one_screen,
         {.size = {1000, 700}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan_restore(c.saved, c.options, configured, minimum, c.monitors), c.expected) << c.name;
}

} // namespace
} // namespace pelvaro::app
