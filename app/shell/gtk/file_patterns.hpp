#pragma once

#include <string>
#include <string_view>

namespace pelvaro::app {

// GTK matches file patterns case by case; Windows does not, so "Bericht.INI" must show as well:
// "*.[iI][nN][iI]" for "ini".
std::string any_case_pattern(std::string_view extension);

} // namespace pelvaro::app
