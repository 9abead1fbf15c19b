/*
 * Passes mouse settings and setting broadcasts to the platform's desktop interface, turning its
 * failures into the program's Windows errors.
 */
#include "core/system/measures/mouse.hpp"

#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {

Result<MouseParameters> read_mouse_parameters() {
    auto parameters = platform::machine().desktop().mouse_parameters();
    if (!parameters)
        return base::fail(windows_error(parameters.error()));
    return *parameters;
}

Result<void> write_mouse_parameters(const MouseParameters& parameters) {
    if (auto written = platform::machine().desktop().set_mouse_parameters(parameters); !written)
        return base::fail(windows_error(written.error()));
    return {};
}

// Returns nothing, so callers cannot tell whether the windows were reached and must treat it as a
// notice only.
void broadcast_setting_change(std::string_view area) {
    platform::machine().desktop().broadcast_setting_change(area);
}

} // namespace pelvaro::system
