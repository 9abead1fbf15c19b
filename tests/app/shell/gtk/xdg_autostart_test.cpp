/*
 * Tests the desktop entry that starts the program at login, first as text and then as a file. The
 * text tests pin the quoting of the Exec line and the whole entry; the file test switches
 * XdgAutostart on and off in a temporary folder, with FakeSelfInfo supplying the program path.
 */
#include "app/shell/gtk/xdg_autostart.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/app/support/fake_shell.hpp"

namespace pelvaro::app {
namespace {

namespace fs = std::filesystem;

// Gives the text between "Exec=" and the end of its line. The newline in the search keeps keys
// that merely end in "Exec" from matching; without a match the result is empty.
std::string exec_line(const std::string& entry) {
    auto start = entry.find("\nExec=");
    if (start == std::string::npos)
        return {};
    start += 6;
    return entry.substr(start, entry.find('\n', start) - start);
}

TEST(AutostartEntry, ExecQuotesWhatTheDesktopWouldSplitOrExpand) {
    const std::pair<fs::path, const char*> cases[] = {
        {"/opt/pelvaro/Pelvaro", "/opt/pelvaro/Pelvaro --autostart"},
        {"/opt/Pelvaro App/Pelvaro", "\"/opt/Pelvaro App/Pelvaro\" --autostart"},
        {"/opt/100%/Pelvaro", "/opt/100%%/Pelvaro --autostart"},
        {"/opt/$HOME/Pelvaro", "\"/opt/\\\\$HOME/Pelvaro\" --autostart"},
        {"/opt/a\"b/Pelvaro", "\"/opt/a\\\\\"b/Pelvaro\" --autostart"},
        {"/opt/a\\b/Pelvaro", "\"/opt/a\\\\\\\\b/Pelvaro\" --autostart"},
    };
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(exec_line(autostart_desktop_entry("Pelvaro", program, {"--autostart"})), exec) << program;
}

TEST(AutostartEntry, IsAnApplicationEntry) {
    EXPECT_EQ(autostart_desktop_entry("Pelvaro", "/opt/pelvaro/Pelvaro", {"--autostart"}),
              "[Desktop Entry]\nType=Application\nName=Pelvaro\nExec=/opt/pelvaro/Pelvaro --autostart\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
    char pattern[] = "/tmp/autostart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "autostart" / "de.vokt.profile.desktop";
    test::FakeSelfInfo self;
    XdgAutostart autostart("Pelvaro", file, self, {"--autostart"});

    EXPECT_EQ(autostart.is_enabled().value(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.is_enabled().value(), true);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(exec_line(text), "/opt/pelvaro/Pelvaro --autostart");
    ASSERT_TRUE(autostart.disable());
    EXPECT_EQ(autostart.is_enabled().value(), false);
    // Switching off what is off already is no failure.
    EXPECT_TRUE(autostart.disable());

    // Without a program path there is nothing to write into Exec, so enabling must fail and leave
    // autostart off.
    self.program.reset();
    EXPECT_FALSE(autostart.enable());
    EXPECT_EQ(autostart.is_enabled().value(), false);
    fs::remove_all(pattern);
}

} // namespace
} // namespace pelvaro::app
