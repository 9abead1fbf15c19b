#include "platform/linux/proc_processes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace pelvaro::platform::linux_impl {
namespace {

// pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
// cutime cstime priority nice threads itreal starttime vsize rss ...
constexpr const char* kLine = "4242 (Web Content) S 17 4242 17 0 -1 4194560 1200 0 3 0 250 75 0 0 20 0 31 0 "
                              "987654 3221225472 51234 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 5 0 0\n";

TEST(ProcPidStat, TakesTheFieldsOfTheKernelsLine) {
    auto stat = parse_pid_stat(kLine);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->comm, "Web Content");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->ppid, 17);
    EXPECT_EQ(stat->utime, 250u);
    EXPECT_EQ(stat->stime, 75u);
    EXPECT_EQ(stat->starttime, 987654u);
    EXPECT_EQ(stat->rss, 51234);
}

TEST(ProcPidStat, NameBetweenTheFirstOpeningAndTheLastClosingParenthesis) {
    std::string line = kLine;
    line.replace(line.find("Web Content"), 11, ") Z (x) ");
    auto stat = parse_pid_stat(line);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->comm, ") Z (x) ");
    EXPECT_EQ(stat->state, 'S');
}

TEST(ProcPidStat, RefusesLinesWithoutTheFieldsTheTableTakes) {
    std::string line = kLine;
    const std::string cases[] = {
        "",
        "4242 Web Content S 17",
        "4242 )Web Content( S 17 4242",                          // the parentheses the wrong way round
        "4242 (Web Content)",                                    // ends after the name
        "4242 (Web Content) ",                                   // and after the blank
        line.substr(0, line.find(" 3221225472")),                // ends before rss
        std::string(line).replace(line.find(" 250 "), 5, " x "), // utime no number
        std::string(line).replace(line.find(" 250 "), 5, " -250 "),
    };
    for (const auto& text : cases)
        EXPECT_FALSE(parse_pid_stat(text).has_value()) << text;
}

TEST(ProcPidStat, ReadsThisProcess) {
    std::ifstream file("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto stat = parse_pid_stat(text);
    ASSERT_TRUE(stat.has_value()) << text;
    EXPECT_EQ(stat->state, 'R');
    EXPECT_EQ(stat->ppid, getppid());
    EXPECT_GT(stat->starttime, 0u);
    EXPECT_GT(stat->rss, 0);
}

} // namespace
} // namespace pelvaro::platform::linux_impl
