#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace pelvaro::system {

using base::Result;

inline constexpr std::string_view kGpuPreferenceKey = "Software\\Microsoft\\DirectX\\UserGpuPreferences";
inline constexpr std::string_view kGpuPreferenceValue = "DirectXUserGlobalSettings";

// The value of one named part of the per-user DirectX preference text ("A=1;B=2;"), or none.
Result<std::optional<std::string>> read_gpu_preference(std::string_view part);
// Sets the part (or removes it with none) and keeps every other part as it was.
Result<void> write_gpu_preference(std::string_view part, const std::optional<std::string>& value);

// The text with one part set or removed; empty when no part is left.
std::string edit_gpu_preference_text(std::string_view text, std::string_view part,
                                     const std::optional<std::string>& value);
std::optional<std::string> find_gpu_preference_part(std::string_view text, std::string_view part);

} // namespace pelvaro::system
