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

// The German text of a failure of this system's file, process and socket calls (an errno value),
// worded as Windows words its counterpart; none for a code the table does not hold.
std::optional<std::string_view> errno_message(int code);

} // namespace pelvaro::platform
