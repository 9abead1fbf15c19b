/*
 * Tests where the program keeps its data and whether it should run as a single instance, both
 * decided from the environment that FakeSelfInfo supplies. The second test covers the lookup of
 * the desktop's data folder, with a lambda over a map in place of the real environment.
 */
#include "app/state/data_dir.hpp"

#include <gtest/gtest.h>

#include "tests/app/support/fake_shell.hpp"

namespace pelvaro::app {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

TEST(DataDir, FirstMatchWins) {
    struct Case {
        const char* name;
        Env env;
        std::optional<std::filesystem::path> roaming;
        std::filesystem::path dir;
        bool guard;
    };
    // VOKT_DATA_DIR is used as it stands and switches the single instance off. APPDATA comes next
    // and beats the roaming folder; both get "Pelvaro" appended. With none of them a relative
    // folder name remains.
    const Case cases[] = {
        {"data dir set", {{"VOKT_DATA_DIR", "/tmp/d"}, {"APPDATA", "/a"}}, "/r", "/tmp/d", false},
        {"data dir empty", {{"VOKT_DATA_DIR", ""}, {"APPDATA", "/a"}}, "/r", "", false},
        {"APPDATA", {{"APPDATA", "/home/u/AppData/Roaming"}}, "/r", "/home/u/AppData/Roaming/Pelvaro", true},
        {"roaming folder", {}, "/home/u/.local/share", "/home/u/.local/share/Pelvaro", true},
        {"neither", {}, std::nullopt, "Pelvaro-Daten", true},
    };
    for (const auto& c : cases) {
        test::FakeSelfInfo self;
        self.env = c.env;
        self.roaming = c.roaming;
        EXPECT_EQ(decide_data_dir(self), c.dir) << c.name;
        EXPECT_EQ(wants_single_instance(self), c.guard) << c.name;
    }
}

TEST(DataDir, RoamingFolderOfThisDesktop) {
    struct Case {
        Env env;
        std::optional<std::filesystem::path> folder;
    };
    // A relative XDG_DATA_HOME is passed over, so HOME with .local/share decides.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // An unset variable must come back as nullopt, which is how the lookup tells it from one
        // that has a value.
        auto lookup = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        EXPECT_EQ(xdg_data_home(lookup), c.folder);
    }
}

} // namespace
} // namespace pelvaro::app
