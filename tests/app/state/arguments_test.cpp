/*
 * Pins how the program reads its own argument list: update_token takes whatever follows the first
 * "--updated", and has_autostart looks for one exact argument. Neither treats the other's flag
 * specially.
 */
#include "app/state/arguments.hpp"

#include <gtest/gtest.h>

namespace pelvaro::app {
namespace {

using Args = std::vector<std::string>;

TEST(UpdateToken, IsTheArgumentAfterTheFirstUpdated) {
    struct Case {
        Args args;
        std::optional<std::string> token;
    };
    // The argument after the flag is taken unseen, even if it looks like a flag itself:
    // "--updated", "--updated", "x" gives "--updated" and not "x".
    const Case cases[] = {
        {{"Pelvaro"}, std::nullopt},
        {{"Pelvaro", "--updated", "a1b2"}, "a1b2"},
        {{"Pelvaro", "--updated"}, std::nullopt}, // last argument: no token
        {{"Pelvaro", "--updated", "first", "--updated", "second"}, "first"},
        {{"Pelvaro", "--updated", "--updated", "x"}, "--updated"},
        {{"Pelvaro", "--updated", "--autostart"}, "--autostart"},
        {{"Pelvaro", "--UPDATED", "x"}, std::nullopt}, // exact match only
        {{"Pelvaro", "--updated=x"}, std::nullopt},
        {{"--updated", "x"}, "x"}, // the program path is searched too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(update_token(c.args), c.token) << testing::PrintToString(c.args);
    }
}

TEST(Autostart, IsFoundAnywhereAndExactly) {
    EXPECT_TRUE(has_autostart({"Pelvaro", "x", "--autostart"}));
    // One argument can count twice: here "--autostart" is both the update token and the autostart
    // flag.
    EXPECT_TRUE(has_autostart({"Pelvaro", "--updated", "--autostart"})); // also the token
    EXPECT_FALSE(has_autostart({"Pelvaro", "--Autostart", "--autostart=1"}));
}

} // namespace
} // namespace pelvaro::app
