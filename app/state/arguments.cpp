/*
 * Finds start switches by comparing whole arguments, so "--updated=x" does not count as
 * "--updated".
 */
#include "app/state/arguments.hpp"

#include <algorithm>

namespace pelvaro::app {

std::optional<std::string> update_token(const std::vector<std::string>& arguments) {
    auto updated = std::ranges::find(arguments, kUpdatedArgument);
    // The order of the tests matters: std::next may not be applied to end().
    if (updated == arguments.end() || std::next(updated) == arguments.end())
        return std::nullopt;
    return *std::next(updated);
}

bool has_autostart(const std::vector<std::string>& arguments) {
    return std::ranges::find(arguments, kAutostartArgument) != arguments.end();
}

} // namespace pelvaro::app
