#include "core/system/os_errors.hpp"

#include <fmt/format.h>

#include "pelvaro/platform/system_messages.hpp"

namespace pelvaro::system {
namespace {

std::uint32_t hresult_of(const platform::OsError& error) {
    return error.is_hresult ? error.code : base::hresult_from_win32(error.code);
}

} // namespace

base::CoreError os_io_error(const platform::OsError& error) {
    std::string_view message = platform::system_message(hresult_of(error)).value_or("");
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.remove_suffix(1);
    std::string text =
        message.empty() ? fmt::format("os error {}", error.code) : fmt::format("{} (os error {})", message, error.code);
    return base::IoError{static_cast<int>(error.code), std::move(text)};
}

base::CoreError windows_error(const platform::OsError& error) {
    return base::WindowsError{hresult_of(error), std::nullopt};
}

} // namespace pelvaro::system
