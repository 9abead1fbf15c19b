/*
 * Checks where the prompt window is placed and in which order it is built, moved and shown. The
 * position is tested as plain arithmetic on a monitor; the window tests run on the fake shell,
 * whose log gives the order of calls.
 */
#include "app/windows/prompt_window.hpp"

#include "tests/app/windows/windows_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::WindowsTest;

TEST(PromptPosition, SitsAtTheBottomRightOfTheWholeMonitorInPhysicalPixels) {
    struct Case {
        Monitor monitor;
        WindowPosition at;
    };
    // At scale 1.0 the first case gives 1476, 776. In the last one the scaled offsets far exceed
    // 32 bits and are held at 2147483647, so y becomes 100 - 2147483647, while x is still too
    // large and is held at the upper limit itself.
    const std::vector<Case> cases{
        {{0, 0, 1920, 1080, 1.0}, {1920 - 444, 1080 - 304}},
        // 444 x 1.5 = 666 left of the right edge, 304 x 1.5 = 456 above the bottom.
        {{0, 0, 2560, 1440, 1.5}, {2560 - 666, 1440 - 456}},
        {{1920, -200, 1280, 1024, 1.25}, {1920 + 1280 - 555, -200 + 1024 - 380}},
        // Truncated toward zero: 444 x 1.33 = 590.52, 304 x 1.33 = 404.32.
        {{0, 0, 1000, 1000, 1.33}, {1000 - 590, 1000 - 404}},
        // Geometry the system got wrong must not overflow.
        {{2147483000, 0, 4000000000u, 100, 1e12}, {2147483647, 100 - 2147483647}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prompt_position(c.monitor), c.at) << c.monitor.x << " " << c.monitor.scale;
}

TEST_F(WindowsTest, ThePromptIsBuiltHiddenPlacedThenShownAndNeverTwice) {
    // At scale 1.5 the offsets are 666 and 456, which gives the logged position: 1920 - 666 = 1254
    // and 1080 - 456 = 624.
    shell.windows.monitor = Monitor{0, 0, 1920, 1080, 1.5};
    shell.log.clear();

    open_prompt_window(shell.handle);
    open_prompt_window(shell.handle); // a second "ask" while it is open

    EXPECT_EQ(shell.log,
              (test::CallLog{"windows.create prompt", "windows.move_to prompt 1254 624", "windows.show prompt"}));
    ASSERT_EQ(shell.windows.windows_built.size(), 1u);
    const auto& options = shell.windows.windows_built[0];
    EXPECT_EQ(options.page, "index.html#prompt");
    EXPECT_EQ(options.title, "Pelvaro");
    EXPECT_EQ(std::pair(options.width, options.height), std::pair(420.0, 232.0));
    EXPECT_FALSE(options.resizable);
    EXPECT_FALSE(options.decorations);
    EXPECT_TRUE(options.always_on_top);
    EXPECT_TRUE(options.skip_taskbar);
    EXPECT_FALSE(options.visible);
    EXPECT_FALSE(options.focused);
    EXPECT_TRUE(options.focusable);
    EXPECT_FALSE(options.transparent);
    EXPECT_FALSE(options.click_through);

    close_prompt_window(shell.handle);
    close_prompt_window(shell.handle);
    EXPECT_FALSE(shell.windows.exists("prompt"));
}

TEST_F(WindowsTest, WithoutAPrimaryMonitorThePromptStaysWhereTheShellPutItAndAFailedBuildStops) {
    shell.log.clear();
    open_prompt_window(shell.handle);
    EXPECT_EQ(shell.log, (test::CallLog{"windows.create prompt", "windows.show prompt"}));

    close_prompt_window(shell.handle);
    // The create call is logged even though it fails; with no show after it, the open is seen to
    // stop there.
    shell.windows.fail_create = true;
    shell.log.clear();
    open_prompt_window(shell.handle);
    EXPECT_EQ(shell.log, test::CallLog{"windows.create prompt"});
}

} // namespace
} // namespace pelvaro::app
