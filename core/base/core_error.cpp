/*
 * Turns errors into the text a user reads, and errno values into file errors. format_core_error
 * puts a German prefix chosen by kind before the text that core_error_source takes from the
 * payload; a plain message passes through without one. The Windows and JSON helpers add the code
 * or the position to that text.
 */
#include "core/base/core_error.hpp"

#include <cstring>

#include <fmt/format.h>

#include "pelvaro/platform/system_messages.hpp"

namespace pelvaro::base {
namespace {

// Marks an HRESULT that wraps an NTSTATUS. The bit is cleared before ntdll is asked: 0xD0000005 is
// looked up as 0xC0000005.
constexpr std::uint32_t kNtBit = 0x10000000u;

std::string_view trim_trailing_space(std::string_view text) {
    // strchr also finds the terminator of its list, so trailing NUL bytes are trimmed too.
    while (!text.empty() && std::strchr("\t\n\v\f\r ", text.back()) != nullptr)
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> windows_message(const WindowsError& e) {
    std::string_view message;
    // When the information object is there, the message tables are not asked: if its chosen text
    // is blank, windows_text shows the code alone.
    if (e.info) {
        message = e.info->restricted_description.empty() ? e.info->description : e.info->restricted_description;
    } else {
        auto found =
            (e.hresult & kNtBit) ? platform::ntdll_message(e.hresult & ~kNtBit) : platform::system_message(e.hresult);
        if (!found)
            return std::nullopt;
        message = *found;
    }
    message = trim_trailing_space(message);
    if (message.empty())
        return std::nullopt;
    return std::string(message);
}

std::string windows_text(const WindowsError& e) {
    auto code = fmt::format("0x{:08X}", e.hresult);
    if (auto message = windows_message(e))
        return fmt::format("{} ({})", *message, code);
    return code;
}

std::string json_text(const JsonError& e) {
    std::string text = e.path.empty() ? e.message : fmt::format("{}: {}", e.path, e.message);
    if (e.line != 0)
        text += fmt::format(" at line {} column {}", e.line, e.column);
    return text;
}

} // namespace

std::optional<std::string> core_error_source(const CoreError& error) {
    struct Visit {
        std::optional<std::string> operator()(const SqliteError& e) const { return e.message; }
        std::optional<std::string> operator()(const IoError& e) const { return e.message; }
        std::optional<std::string> operator()(const JsonError& e) const { return json_text(e); }
        std::optional<std::string> operator()(const WindowsError& e) const { return windows_text(e); }
        std::optional<std::string> operator()(const CoreError::Message&) const { return std::nullopt; }
    };
    return std::visit(Visit{}, error.payload_);
}

std::string format_core_error(const CoreError& error) {
    // kind() is the variant's index cast to the enum, so both must keep the same order. The source
    // may be dereferenced below because only a message has none.
    switch (error.kind()) {
    case CoreErrorKind::sqlite:
        return "Datenbankfehler: " + *core_error_source(error);
    case CoreErrorKind::io:
        return "Dateifehler: " + *core_error_source(error);
    case CoreErrorKind::json:
        return "Daten sind nicht lesbar: " + *core_error_source(error);
    case CoreErrorKind::windows:
        return "Windows meldet: " + *core_error_source(error);
    case CoreErrorKind::message:
        return std::get<CoreError::Message>(error.payload_).text;
    }
    return {};
}

IoError io_error_from_errno(int code) {
    // the user reads German; the C library's own text only for a code our table lacks
    auto text = platform::errno_message(code);
    return IoError{code, fmt::format("{} (os error {})", text ? *text : std::string_view(std::strerror(code)), code)};
}

IoError io_error_from(const std::error_code& code) {
    // Other categories number their errors in their own way, so their values must not be looked up
    // as errno.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return io_error_from_errno(code.value());
    return IoError{code.value(), code.message()};
}

} // namespace pelvaro::base
