/*
 * Checks where the overlay window goes and how large it becomes. overlay_monitor picks the monitor
 * from the configured number, overlay_placement computes the rectangle in physical pixels, and the
 * overlay_size command joins both with the stored settings and moves the window. The first two are
 * tested as plain calculations; the command is tested through the ordered call log of the fake
 * shell. The list_monitors command supplies the labels for the same monitor list.
 */
#include "app/windows/overlay_placement.hpp"

#include <cmath>
#include <limits>

#include "tests/app/windows/windows_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::must;
using test::Value;
using test::WindowsTest;

// Starts from the default overlay settings and replaces just the fields that decide the position.
// Monitor 0 stands for the primary one.
store::Overlay placed(std::string anchor, std::uint32_t offset_x, std::uint32_t offset_y, std::uint32_t monitor = 0) {
    auto overlay = store::default_overlay();
    overlay.anchor = std::move(anchor);
    overlay.offset_x = offset_x;
    overlay.offset_y = offset_y;
    overlay.monitor = monitor;
    return overlay;
}

// Size and offset are both multiplied by the scale, then measured from the anchored edge. For br
// at 1.5: 200 x 80 becomes 300 x 120, the offset 16 becomes 24, so x = 1920 - 300 - 24 = 1596 and
// y = 1080 - 120 - 24 = 936. Centring uses the rounded width: 201 x 1.5 = 301.5 becomes 302, and
// (1920 - 302) / 2 = 809.
TEST(OverlayPlacement, AnchorTimesScaleOnTheWholeMonitor) {
    struct Case {
        std::string anchor;
        double scale;
        double width, height;
        OverlayPlacement at;
    };
    const Monitor full_hd{0, 0, 1920, 1080, 1.0};
    const std::vector<Case> cases{
        {"br", 1.0, 200, 80, {1704, 984, 200, 80}},
        {"br", 1.5, 200, 80, {1596, 936, 300, 120}},
        {"tl", 1.0, 200, 80, {16, 16, 200, 80}},
        {"tl", 1.5, 200, 80, {24, 24, 300, 120}},
        {"tr", 1.0, 200, 80, {1704, 16, 200, 80}},
        {"bl", 1.5, 200, 80, {24, 936, 300, 120}},
        // Centred: offsetX is not used, offsetY is.
        {"tc", 1.0, 200, 80, {860, 16, 200, 80}},
        {"bc", 1.5, 201, 80, {809, 936, 302, 120}},
        // Sizes round up to whole physical pixels: 100.2 x 1.5 = 150.3.
        {"tl", 1.5, 100.2, 10.1, {24, 24, 151, 16}},
        // An anchor too short to name a side: centred, and at the bottom.
        {"", 1.0, 200, 80, {860, 984, 200, 80}},
        {"t", 1.0, 200, 80, {860, 16, 200, 80}},
        // Larger than the monitor: at its left and top edge.
        {"br", 1.0, 2500, 1500, {0, 0, 2500, 1500}},
        {"tc", 2.0, 1000, 600, {0, 0, 2000, 1200}},
    };
    for (const auto& c : cases) {
        Monitor monitor = full_hd;
        monitor.scale = c.scale;
        EXPECT_EQ(overlay_placement(monitor, c.width, c.height, placed(c.anchor, 16, 16)), c.at)
            << c.anchor << " x" << c.scale << " " << c.width << "x" << c.height;
    }
}

// Clamping happens within the monitor before its own position is added. For tl the largest x is
// 1280 - 200 = 1080 and the largest y 1024 - 80 = 944; for br the position would turn negative and
// stops at 0, which gives 1920 on the desktop.
TEST(OverlayPlacement, AnOffsetPushingItOffTheMonitorIsClampedAndTheMonitorsPositionIsAdded) {
    const Monitor right{1920, 0, 1280, 1024, 1.0};
    EXPECT_EQ(overlay_placement(right, 200, 80, placed("br", 5000, 5000)), (OverlayPlacement{1920, 0, 200, 80}));
    EXPECT_EQ(overlay_placement(right, 200, 80, placed("tl", 5000, 5000)),
              (OverlayPlacement{1920 + 1080, 944, 200, 80}));
    EXPECT_EQ(overlay_placement(right, 200, 80, placed("tl", 10, 20)), (OverlayPlacement{1930, 20, 200, 80}));
}

// Numbers count from 1 and 0 asks for the primary. The x positions differ between the three
// monitors, so x alone identifies the chosen one.
TEST(OverlayMonitor, TheNthMonitorWhenThereAreThatManyElseThePrimaryElseTheFirst) {
    const Monitor a{0, 0, 1920, 1080, 1.0}, b{1920, 0, 2560, 1440, 1.5}, primary{-1280, 0, 1280, 1024, 1.0};
    const std::vector<Monitor> two{a, b};
    auto x_of = [](const std::optional<Monitor>& m) { return m ? std::optional(m->x) : std::nullopt; };
    EXPECT_EQ(x_of(overlay_monitor(two, primary, 0)), primary.x);
    EXPECT_EQ(x_of(overlay_monitor(two, primary, 1)), a.x);
    EXPECT_EQ(x_of(overlay_monitor(two, primary, 2)), b.x);
    EXPECT_EQ(x_of(overlay_monitor(two, primary, 3)), primary.x); // monitor 3 of 2
    EXPECT_EQ(x_of(overlay_monitor(two, std::nullopt, 3)), a.x);
    EXPECT_EQ(x_of(overlay_monitor({}, std::nullopt, 1)), std::nullopt);
}

class OverlaySizeTest : public WindowsTest {
protected:
    OverlaySizeTest() {
        shell.windows.windows["overlay"] = {};
        shell.windows.monitor = Monitor{0, 0, 1920, 1080, 1.0};
        shell.windows.monitor_list = {*shell.windows.monitor, Monitor{1920, 0, 2560, 1440, 1.5}};
        change_settings([](store::Settings& s) {
            s.overlay.anchor = "br";
            s.overlay.offset_x = 16;
            s.overlay.offset_y = 16;
        });
        // Emptied after the setup so that the exact comparisons below see just the calls of the
        // command.
        shell.log.clear();
    }

    test::Answer size(Value width, Value height) {
        return call("overlay_size", Value{{"width", width}, {"height", height}});
    }
};

// The order is part of the contract: the window gets its size and place before it is shown, so it
// does not appear in the wrong spot first.
TEST_F(OverlaySizeTest, SizesPlacesShowsAndMakesTheNewWindowClickThrough) {
    auto answer = size(200, 80);
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.value, Value(nullptr));
    EXPECT_EQ(shell.log, (test::CallLog{"windows.set_size overlay 200 80", "windows.move_to overlay 1704 984",
                                        "windows.show overlay", "windows.set_ignore_mouse overlay true"}));

    // Visible already: only sized and placed again, here on the second monitor at scale 1.5.
    change_settings([](store::Settings& s) { s.overlay.monitor = 2; });
    shell.log.clear();
    ASSERT_TRUE(size(200, 80).resolved);
    // Monitor 2 starts at x 1920 and is 2560 x 1440: 1920 + 2560 - 300 - 24 = 4156 and 1440 - 120
    // - 24 = 1296.
    EXPECT_EQ(shell.log, (test::CallLog{"windows.set_size overlay 300 120", "windows.move_to overlay 4156 1296"}));
}

// Both limits are inclusive and apply to the size as passed in: 0.5 is refused although rounding
// up would make it 1.
TEST_F(OverlaySizeTest, SizesOutsideOneTo4000AreRefusedBeforeAnythingMoves) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width, height;
        bool ok;
    };
    for (const auto& c : std::vector<Case>{{0, 50, false},
                                           {4001, 50, false},
                                           {50, 0, false},
                                           {50, 4001, false},
                                           {0.5, 50, false},
                                           {-1, 50, false},
                                           {1, 1, true},
                                           {4000, 4000, true}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        shell.log.clear();
        auto answer = size(c.width, c.height);
        EXPECT_EQ(answer.resolved, c.ok) << answer.text();
        if (!c.ok) {
            EXPECT_EQ(answer.text(), "Ungültige Größe.");
            // An empty call log shows that the refusal came before the window was touched.
            EXPECT_TRUE(shell.log.empty());
        }
    }
    // JSON cannot carry NaN; the body refuses it all the same.
    EXPECT_EQ(test::error_text(overlay_size(shell.handle, *app, nan, 50)), "Ungültige Größe.");
}

TEST_F(OverlaySizeTest, NoOverlayWindowOrNoMonitorIsNoFailureAShellFailureIsPassedOn) {
    // Primary and list both have to go, because without a primary the first monitor of the list
    // would be used.
    shell.windows.monitor.reset();
    shell.windows.monitor_list.clear();
    EXPECT_TRUE(size(200, 80).resolved);
    EXPECT_TRUE(shell.log.empty());

    shell.windows.fail_monitors = true;
    EXPECT_EQ(size(200, 80).text(), "monitors failed");

    // The monitor failure is still switched on, so success here shows that the missing window is
    // noticed before monitors are queried.
    shell.windows.windows.erase("overlay");
    EXPECT_TRUE(size(0, 0).resolved); // gone already: not even the size is checked
}

TEST_F(WindowsTest, ListMonitorsLabelsEachMonitorInOrderAndNeedsTheMainWindow) {
    shell.windows.monitor_list = {Monitor{0, 0, 1920, 1080, 1.0}, Monitor{1920, 0, 2560, 1440, 1.5}};
    auto answer = call("list_monitors");
    ASSERT_TRUE(answer.resolved) << answer.text();
    EXPECT_EQ(answer.value, (Value{"Bildschirm 1 (1920 × 1080)", "Bildschirm 2 (2560 × 1440)"}));

    shell.windows.fail_monitors = true;
    EXPECT_EQ(call("list_monitors").text(), "monitors failed");

    // Monitors still fail at this point; getting the window message instead shows that the main
    // window is looked up first.
    shell.windows.windows.erase("main");
    EXPECT_EQ(call("list_monitors").text(), "Fenster fehlt.");
}

} // namespace
} // namespace pelvaro::app
