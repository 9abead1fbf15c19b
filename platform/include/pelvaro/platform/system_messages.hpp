#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelvaro::platform {

// The system's message text for an HRESULT, as its message table holds it
// (trailing line break included), or none when the table has no text.
std::optional<std::string_view> system_message(std::uint32_t hresult);

// The same for NT status codes (looked up without the NT bit).
std::optional<std::string_view> ntdll_message(std::uint32_t status);

} // namespace pelvaro::platform
