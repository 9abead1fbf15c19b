#pragma once

#include <filesystem>
#include <string_view>

#include "app/ports/self_info.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kDataDirVariable = "VOKT_DATA_DIR";

// VOKT_DATA_DIR as it is (the empty value too); else APPDATA, or this desktop's roaming
// application-data folder, joined with "Pelvaro"; else "Pelvaro-Daten" in the working folder.
std::filesystem::path decide_data_dir(SelfInfo& self);

// Instances with a data folder of their own run side by side, so they get no guard.
bool wants_single_instance(SelfInfo& self);

} // namespace pelvaro::app
