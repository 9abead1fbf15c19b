#include "app/shell/gtk/installed_fonts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace pelvaro::app {
namespace {

struct ConfigFree {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
using Config = std::unique_ptr<FcConfig, ConfigFree>;

// A font file of this machine and its family, for a configuration that holds only it.
struct SystemFont {
    std::string file;
    std::string family;
};

std::optional<SystemFont> some_system_font() {
    // A configuration of its own rather than FcInit's, which stays until the process ends.
    const Config system(FcInitLoadConfigAndFonts());
    if (!system)
        return std::nullopt;
    FcPattern* scalable = FcPatternBuild(nullptr, FC_SCALABLE, FcTypeBool, FcTrue, nullptr);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(system.get(), scalable, objects);
    std::optional<SystemFont> found;
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
            found = SystemFont{reinterpret_cast<char*>(file), reinterpret_cast<char*>(family)};
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(scalable);
    return found;
}

// A machine with one font and the aliases of `rules` (fontconfig's <alias> elements).
Config machine(const SystemFont& font, const std::string& rules) {
    Config config(FcConfigCreate());
    EXPECT_TRUE(FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(font.file.c_str())));
    const std::string xml = "<?xml version=\"1.0\"?><fontconfig>" + rules + "</fontconfig>";
    EXPECT_TRUE(FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue));
    return config;
}

std::string alias(std::string_view binding, std::string_view name, std::string_view how, std::string_view family) {
    std::string out = "<alias";
    if (!binding.empty())
        out += " binding=\"" + std::string(binding) + "\"";
    return out + "><family>" + std::string(name) + "</family><" + std::string(how) + "><family>" + std::string(family) +
           "</family></" + std::string(how) + "></alias>";
}

class InstalledFonts : public testing::Test {
protected:
    void SetUp() override {
        auto found = some_system_font();
        if (!found)
            GTEST_SKIP() << "fontconfig finds no font on this machine";
        font = *found;
    }
    SystemFont font;
};

TEST_F(InstalledFonts, KeepsTheFamiliesThisMachineDrawsInTheListsOrder) {
    const std::string quoted = "\"" + font.family + "\"";
    std::string lower = quoted;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Names WebKitGTK would take for this font and names it would pass over: bound strongly or put
    // first by the configuration, against an alias that only adds the font behind the name.
    const Config config = machine(font, alias("strong", "Bound Strongly", "accept", font.family) +
                                            alias("", "Preferred", "prefer", font.family) +
                                            alias("", "Bound Weakly", "accept", font.family) +
                                            alias("", "Only A Default", "default", font.family));
    struct Case {
        std::vector<std::string_view> list;
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {{R"("Not Installed")", quoted, "sans-serif"}, {quoted, "sans-serif"}},
        {{lower}, {lower}},
        {{R"("Bound Strongly")", R"("Bound Weakly")", "Preferred", R"("Only A Default")"},
         {R"("Bound Strongly")", "Preferred"}},
        // Generic families find a font whatever is installed, quoted or not; system-ui only
        // through a font the configuration puts behind it.
        {{R"("Not Installed")", "system-ui", "serif", R"("sans-serif")", "monospace"},
         {"serif", R"("sans-serif")", "monospace"}},
        {{R"("Not Installed")", "Missing"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(installed_families(config.get(), c.list), c.drawn) << testing::PrintToString(c.list);
}

TEST_F(InstalledFonts, KeepsSystemUiWhereAFontBehindItIsInstalled) {
    const std::vector<std::string_view> list{"system-ui", "sans-serif"};
    const Config preferred = machine(font, alias("", "system-ui", "prefer", font.family));
    EXPECT_EQ(installed_families(preferred.get(), list), (std::vector<std::string>{"system-ui", "sans-serif"}));
    const Config weakly = machine(font, alias("", "system-ui", "default", font.family));
    EXPECT_EQ(installed_families(weakly.get(), list), (std::vector<std::string>{"sans-serif"}));
}

TEST_F(InstalledFonts, NamesAFamilyFoundOnlyUnderItsSecondNameAsFound) {
    // WebKit looks for Helvetica where Arial finds nothing, and the other way round.
    const std::vector<std::string_view> list{"Arial", R"("Courier New")"};
    const Config helvetica = machine(font, alias("strong", "Helvetica", "accept", font.family));
    EXPECT_EQ(installed_families(helvetica.get(), list), (std::vector<std::string>{R"("Helvetica")"}));
    const Config arial = machine(font, alias("strong", "Arial", "accept", font.family) +
                                           alias("strong", "Helvetica", "accept", font.family));
    EXPECT_EQ(installed_families(arial.get(), list), (std::vector<std::string>{"Arial"}));
}

TEST_F(InstalledFonts, HandsThePageOnlyWhatItsListsDrawHere) {
    // The font stands in for one family of the body's list; nothing of the headings' list but
    // sans-serif is here.
    const Config config = machine(font, alias("strong", "Roboto", "accept", font.family));
    EXPECT_EQ(installed_fonts_style(config.get()),
              ":root{--installed-font-sans:Roboto,sans-serif;--installed-font-display:sans-serif;}");
}

TEST_F(InstalledFonts, LeavesTheListsAsTheyAreWhereNothingIsToSkip) {
    // Without any font there is nothing to tell; with every family of a list installed, that
    // list draws as well as written.
    const Config empty(FcConfigCreate());
    EXPECT_EQ(installed_fonts_style(empty.get()), "");

    std::string every;
    for (const PageFontList& list : page_font_lists()) {
        for (std::string_view family : list.families) {
            std::string name(family);
            if (name.starts_with('"'))
                name = name.substr(1, name.size() - 2);
            every += alias("strong", name, "accept", font.family);
        }
    }
    const Config all = machine(font, every);
    EXPECT_EQ(installed_fonts_style(all.get()), "");
}

// The shell's lists are the frontend's: each one stands in index.css as the fallback of its
// variable, in the same order.
TEST(PageFontLists, AreTheFrontendsLists) {
    std::ifstream in(std::string(PELVARO_SOURCE_DIR) + "/frontend/src/index.css");
    ASSERT_TRUE(in) << "frontend/src/index.css";
    std::stringstream text;
    text << in.rdbuf();
    std::string css;
    for (char c : text.str()) {
        if (c == ' ' || c == '\n' || c == '\t')
            continue; // as the formatter may wrap it
        css += c;
    }
    ASSERT_EQ(page_font_lists().size(), 2u);
    for (const PageFontList& list : page_font_lists()) {
        std::string expected = "var(" + std::string(list.variable);
        for (std::string_view family : list.families) {
            expected += ',';
            for (char c : family)
                if (c != ' ')
                    expected += c;
        }
        expected += ')';
        EXPECT_NE(css.find(expected), std::string::npos) << expected;
    }
}

} // namespace
} // namespace pelvaro::app
