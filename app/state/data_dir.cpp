/*
 * Picks the data folder from the first source that answers, and ties the single-instance guard to
 * the same override variable.
 */
#include "app/state/data_dir.hpp"

namespace pelvaro::app {

std::filesystem::path decide_data_dir(SelfInfo& self) {
    if (auto dir = self.environment(kDataDirVariable))
        return std::filesystem::path(*dir);
    if (auto app_data = self.environment("APPDATA"))
        return std::filesystem::path(*app_data) / "Pelvaro";
    if (auto roaming = self.roaming_app_data())
        return *roaming / "Pelvaro";
    return "Pelvaro-Daten";
}

bool wants_single_instance(SelfInfo& self) {
    // A variable set to an empty value counts as set here too.
    return !self.environment(kDataDirVariable).has_value();
}

} // namespace pelvaro::app
