/*
 * Fixes the values of the built-in configuration: identity, main window, content policy, command
 * grants and bundle. The tests read one shared context, which is generated on first use and never
 * changed, so they can run in any order. Expected values are written out here instead of being
 * taken from the configuration, so a deliberate change there has to be repeated here.
 */
#include "app/config/app_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/version.hpp"

namespace pelvaro::app {
namespace {

// The static is initialised once, by whichever test calls first, and a failed generation is
// reported in that test. An empty context then takes the place of the missing one, so later tests
// fail on its values instead of reading an empty result. EXPECT is needed here because ASSERT
// works only in functions that return void.
const AppContext& context() {
    static const AppContext built = [] {
        auto result = generate_app_context();
        EXPECT_TRUE(result.has_value());
        return result ? *result : AppContext{};
    }();
    return built;
}

TEST(AppContext, Identity) {
    const Identity& id = context().identity;
    EXPECT_EQ(id.product_name, "Pelvaro");
    EXPECT_EQ(id.identifier, "de.vokt.profile");
    EXPECT_EQ(id.version, kAppVersion);
    // The line above only ties the identity to the constant. This one fixes the number itself, so
    // each new version has to be entered here as well.
    EXPECT_EQ(kAppVersion, "0.12.0") << "the shipped version, set in CMakeLists.txt";
    EXPECT_EQ(id.description, "Verwaltung von Gaming-Performance-Profilen");
    EXPECT_EQ(id.package_name, "pelvaro");
    EXPECT_TRUE(id.authors.empty());
}

TEST(AppContext, OneMainWindowCreatedHiddenAndFrameless) {
    ASSERT_EQ(context().windows.size(), 1u);
    const WindowOptions* main = context().window("main");
    // Must end the test on null, since the pointer is read in all the checks that follow.
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->page, "index.html");
    EXPECT_EQ(main->title, "Pelvaro");
    EXPECT_EQ(main->width, 1280);
    EXPECT_EQ(main->height, 820);
    EXPECT_EQ(main->min_width, 900);
    EXPECT_EQ(main->min_height, 600);
    EXPECT_FALSE(main->max_width.has_value());
    EXPECT_FALSE(main->max_height.has_value());
    EXPECT_TRUE(main->center);
    // The window starts out hidden because the set-up step decides later whether to show it.
    EXPECT_FALSE(main->visible);
    EXPECT_FALSE(main->decorations);
    EXPECT_EQ(main->background, (Rgba{0x1a, 0x10, 0x33, 0xff}));
    EXPECT_TRUE(main->resizable);
    EXPECT_FALSE(main->fullscreen);
    EXPECT_FALSE(main->maximized);
    EXPECT_FALSE(main->transparent);
    EXPECT_FALSE(main->skip_taskbar);
    EXPECT_FALSE(main->zoom_hotkeys);
    // An unknown label gives null. The overlay is not a configured window, although the capability
    // below does name it.
    EXPECT_EQ(context().window("overlay"), nullptr);
}

TEST(AppContext, ContentSecurityPolicy) {
    const std::string& policy = context().security.content_security_policy;
    EXPECT_EQ(policy, "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                      "connect-src ipc: http://ipc.localhost; object-src 'none'; frame-src 'none'");
    EXPECT_EQ(policy.size(), 150u);
    // Scripts fall back to the own origin; nothing inline may run.
    EXPECT_EQ(policy.find("script-src"), std::string::npos);
}

TEST(AppContext, CapabilityGrantsTheElevenShellCommandsToTheThreeWindows) {
    const std::vector<std::string> granted{
        "plugin:event|listen",
        "plugin:event|unlisten",
        "plugin:event|emit",
        "plugin:event|emit_to",
        "plugin:window|close",
        "plugin:window|minimize",
        "plugin:window|toggle_maximize",
        "plugin:window|internal_toggle_maximize",
        "plugin:window|is_maximized",
        "plugin:window|start_dragging",
        "plugin:window|start_resize_dragging",
    };
    // The last three entries test the comparison itself: a trailing space, capital letters or an
    // empty name must not pass for a granted command.
    const std::vector<std::string> refused{
        "plugin:window|set_size",
        "plugin:window|set_position",
        "plugin:window|show",
        "plugin:webview|create",
        "plugin:event|listen ",
        "PLUGIN:EVENT|LISTEN",
        "",
    };
    const Capability& capability = context().security.capability;
    // The equal count, together with the loop that finds each listed command allowed, leaves no
    // room for an additional permission.
    EXPECT_EQ(capability.permissions.size(), granted.size());
    for (const char* label : {"main", "overlay", "prompt"}) {
        for (const std::string& command : granted)
            EXPECT_TRUE(capability_allows(capability, label, command)) << label << " " << command;
        for (const std::string& command : refused)
            EXPECT_FALSE(capability_allows(capability, label, command)) << label << " " << command;
    }
    // Labels are compared exactly too: neither "Main" nor "main2" gets the rights of "main".
    for (const char* label : {"other", "", "Main", "main2"}) {
        for (const std::string& command : granted)
            EXPECT_FALSE(capability_allows(capability, label, command)) << label << " " << command;
    }
}

TEST(AppContext, Bundle) {
    const BundleConfig& bundle = context().bundle;
    // Comparing whole vectors fixes the order of the entries as well as their names.
    EXPECT_EQ(bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.ico"}));
    EXPECT_EQ(bundle.external_programs, (std::vector<std::string>{"binaries/vokt-helper", "binaries/vokt-supervisor"}));
    EXPECT_EQ(context().build.frontend_dist, "../dist");
}

} // namespace
} // namespace pelvaro::app
