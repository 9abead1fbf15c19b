#include "app/shell/gtk/file_patterns.hpp"

#include <gtest/gtest.h>

#include <fnmatch.h>

namespace pelvaro::app {
namespace {

// GTK's patterns follow fnmatch: a report saved as "Bericht.INI" is offered as "*.ini" is on Windows.
TEST(FilePatterns, MatchAnExtensionInAnyCase) {
    struct Case {
        const char* extension;
        const char* name;
        bool offered;
    };
    for (auto [extension, name, offered] : {
             Case{"ini", "Bericht.INI", true},
             Case{"ini", "bericht.Ini", true},
             Case{"csv", "lauf.csv", true},
             Case{"csv", "lauf.csvx", false},
             Case{"vokttheme", "Grün.VoktTheme", true},
             Case{"7z", "a.7Z", true},
             Case{"pelvaro", "profil.txt", false},
         }) {
        const auto pattern = any_case_pattern(extension);
        EXPECT_EQ(fnmatch(pattern.c_str(), name, 0) == 0, offered) << pattern << " " << name;
    }
}

} // namespace
} // namespace pelvaro::app
