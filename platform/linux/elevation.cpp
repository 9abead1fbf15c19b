/*
 * The process counts as elevated exactly when the marker environment variable holds "1"; unset
 * means not.
 */
#include <cstdlib>
#include <string_view>

#include "pelvaro/platform/elevation.hpp"

namespace pelvaro::platform {

bool process_is_elevated() {
    const char* marker = std::getenv(kElevationMarker);
    return marker != nullptr && std::string_view(marker) == "1";
}

} // namespace pelvaro::platform
