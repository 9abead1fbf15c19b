/*
 * Checks windows_command_line in two ways: joined arguments must come back unchanged from
 * platform::split_command_line, and fixed strings pin that an argument without blanks gets no
 * quotes.
 */
#include "app/shell/gtk/shell_launcher.hpp"

#include <gtest/gtest.h>

#include "pelvaro/platform/processes.hpp"

namespace pelvaro::app {
namespace {

TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
    // "C:\path with space\" needs quotes for its blanks, so its last backslash must not escape the
    // closing one.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--autostart"},
        {"/S", "/UPDATE", "/D=C:\\Program Files\\Pelvaro"},
        {""},
        {"a b", "c\td"},
        {"say \"hi\""},
        {"C:\\path with space\\"},
        {"trailing\\\\"},
        {"back\\\\\"quote"},
        {"\\\\server\\share"},
        {"ü ß „quoted“"},
    };
    for (const auto& arguments : cases)
        EXPECT_EQ(platform::split_command_line(windows_command_line(arguments)), arguments)
            << windows_command_line(arguments);
}

TEST(WindowsCommandLine, LeavesPlainArgumentsAlone) {
    EXPECT_EQ(windows_command_line({"--autostart", "C:\\Games\\x.exe"}), "--autostart C:\\Games\\x.exe");
    EXPECT_EQ(windows_command_line({"a b"}), "\"a b\"");
}

} // namespace
} // namespace pelvaro::app
