#pragma once

#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::system {

// The display name of a validly signed file's signer, or a short fragment for the caller's sentence:
// "keine Signatur", "Datei wurde verändert", "Code 0x…", "Unterzeichner unbekannt".
base::Result<std::string> authenticode_signer(std::string_view path);

} // namespace pelvaro::system
