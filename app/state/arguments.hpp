#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::app {

inline constexpr std::string_view kAutostartArgument = "--autostart";
inline constexpr std::string_view kUpdatedArgument = "--updated";

// The argument right after the first "--updated", whatever it is; none when "--updated" is last
// or missing. Switches match exactly, case and all.
std::optional<std::string> update_token(const std::vector<std::string>& arguments);

bool has_autostart(const std::vector<std::string>& arguments);

} // namespace pelvaro::app
