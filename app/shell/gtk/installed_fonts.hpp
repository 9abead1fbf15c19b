#pragma once

#include <fontconfig/fontconfig.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::app {

// A font list of the frontend (frontend/src/index.css): the page draws it as
// `var(--<variable>, <families>)`, so the list holds wherever the shell hands over nothing.
struct PageFontList {
    std::string_view variable;
    std::span<const std::string_view> families;
};

std::span<const PageFontList> page_font_lists();

// Of `families`, those this machine draws, in their order: the generic names, and each named
// family whose font fontconfig matches as that family or one bound to it strongly. WebKitGTK skips
// the others, but only after a font match for every text style that names them.
std::vector<std::string> installed_families(FcConfig* config, std::span<const std::string_view> families);

// The user style sheet that gives the page, before its first style, only the families of each of
// its lists that this machine draws, which draw the same; empty where fontconfig finds no font.
// `config` null: fontconfig's current configuration.
std::string installed_fonts_style(FcConfig* config = nullptr);

} // namespace pelvaro::app
