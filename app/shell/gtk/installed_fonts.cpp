#include "app/shell/gtk/installed_fonts.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <unistd.h>

namespace pelvaro::app {
namespace {

// As frontend/src/index.css writes them; a test holds the two in step.
constexpr std::array<std::string_view, 10> kSans{
    R"("Segoe UI")",
    "Roboto",
    R"("Helvetica Neue")",
    R"("Noto Sans")",
    "Arial",
    "sans-serif",
    R"("Apple Color Emoji")",
    R"("Segoe UI Emoji")",
    R"("Segoe UI Symbol")",
    R"("Noto Color Emoji")",
};
constexpr std::array<std::string_view, 4> kDisplay{R"("Segoe UI Variable Display")", R"("Segoe UI")", "system-ui",
                                                   "sans-serif"};
constexpr std::array<PageFontList, 2> kLists{{
    {.variable = "--installed-font-sans", .families = kSans},
    {.variable = "--installed-font-display", .families = kDisplay},
}};

// The generic families, which always find a font: CSS's keywords, and the names WebKitGTK takes
// as generic even in quotes.
constexpr std::array<std::string_view, 14> kGeneric{
    "serif", "sans-serif", "monospace", "cursive",       "fantasy",      "system-ui",  "emoji",
    "math",  "fangsong",   "ui-serif",  "ui-sans-serif", "ui-monospace", "ui-rounded", "sans",
};

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

std::string_view unquoted(std::string_view family) {
    if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') && family.back() == family.front())
        return family.substr(1, family.size() - 2);
    return family;
}

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

bool is_generic(std::string_view family) {
    return std::ranges::any_of(kGeneric, [&](std::string_view g) { return same_name(g, family); });
}

// WebKitGTK asks fontconfig for system-ui by its name, as for any family, and takes the next
// family of the list where none of the fonts the configuration puts behind it is installed: each
// text style of the first page would pay for that search twice.
bool looked_up_by_name(std::string_view family) {
    return same_name(family, "system-ui");
}

// What WebKitGTK (through Skia) asks of fontconfig for a family of a list: the match for the name
// as configured, which counts only when the font carries one of the names the configuration binds
// strongly to it (the name itself, metric twins such as Arimo for Arial), never a weak fallback.
bool draws(FcConfig* config, std::string_view family) {
    Pattern pattern(FcPatternCreate());
    const std::string name(family);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern))
        return false;
    FcDefaultSubstitute(pattern.get());
    // The names up to the last strongly bound one; weak names after it are the configuration's
    // defaults for any family.
    std::vector<const FcChar8*> names;
    std::size_t strong = 0;
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        if (value.type != FcTypeString)
            continue;
        names.push_back(value.u.s);
        if (binding != FcValueBindingWeak)
            strong = names.size();
    }
    if (strong > 0)
        names.resize(strong);
    FcResult result;
    Pattern match(FcFontMatch(config, pattern.get(), &result));
    if (!match)
        return false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch &&
        access(reinterpret_cast<char*>(file), R_OK) != 0)
        return false;
    for (const char* object : {FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME}) {
        FcChar8* font_name = nullptr;
        for (int i = 0; FcPatternGetString(match.get(), object, i, &font_name) == FcResultMatch; ++i) {
            if (std::ranges::any_of(names, [&](const FcChar8* n) { return FcStrCmpIgnoreCase(n, font_name) == 0; }))
                return true;
        }
    }
    return false;
}

// WebKit tries a few families under a second name where the first finds nothing.
std::optional<std::string_view> second_name(std::string_view family) {
    constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"Arial", "Helvetica"},       {"Helvetica", "Arial"},     {"Times", "Times New Roman"},
        {"Times New Roman", "Times"}, {"Courier", "Courier New"}, {"Courier New", "Courier"},
    };
    for (const auto& [name, second] : kPairs) {
        if (same_name(name, family))
            return second;
    }
    return std::nullopt;
}

bool has_fonts(FcConfig* config) {
    FcFontSet* system = FcConfigGetFonts(config, FcSetSystem);
    FcFontSet* application = FcConfigGetFonts(config, FcSetApplication);
    return (system && system->nfont > 0) || (application && application->nfont > 0);
}

} // namespace

std::span<const PageFontList> page_font_lists() {
    return kLists;
}

std::vector<std::string> installed_families(FcConfig* config, std::span<const std::string_view> families) {
    std::vector<std::string> out;
    for (std::string_view family : families) {
        const std::string_view name = unquoted(family);
        if ((is_generic(name) && !looked_up_by_name(name)) || draws(config, name)) {
            out.emplace_back(family);
        } else if (auto second = second_name(name); second && draws(config, *second)) {
            // Named as the engine finds it, which spares it the first name's search.
            out.push_back("\"" + std::string(*second) + "\"");
        }
    }
    return out;
}

std::string installed_fonts_style(FcConfig* config) {
    if (!config && !FcInit())
        return {};
    if (!has_fonts(config ? config : FcConfigGetCurrent()))
        return {};
    std::string declarations;
    for (const PageFontList& list : kLists) {
        const std::vector<std::string> families = installed_families(config, list.families);
        if (families.empty() || families.size() == list.families.size())
            continue; // nothing to skip: the page's own list does as well
        declarations += list.variable;
        declarations += ':';
        for (std::size_t i = 0; i < families.size(); ++i)
            declarations += (i ? "," : "") + families[i];
        declarations += ';';
    }
    return declarations.empty() ? std::string{} : ":root{" + declarations + "}";
}

} // namespace pelvaro::app
