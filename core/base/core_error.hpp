#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace pelvaro::base {

enum class CoreErrorKind { sqlite, io, json, windows, message };

struct SqliteError {
    int code = 0; // extended result code; 0 for a failed column conversion
    std::string message;
};

struct IoError {
    int code = 0; // errno
    std::string message;
};

struct JsonError {
    explicit JsonError(std::string message_, std::size_t line_ = 0, std::size_t column_ = 0)
        : message(std::move(message_)), line(line_), column(column_) {}

    std::string message;
    std::size_t line = 0; // 0: no position
    std::size_t column = 0;
    std::string path; // where in a record the reading failed: "overlay.items[2]"
};

// The error-information object a failing call may leave behind.
struct WindowsErrorInfo {
    std::string restricted_description;
    std::string description;
};

struct WindowsError {
    std::uint32_t hresult = 0;
    std::optional<WindowsErrorInfo> info;
};

class CoreError {
public:
    CoreError(SqliteError e) : payload_(std::move(e)) {}
    CoreError(IoError e) : payload_(std::move(e)) {}
    CoreError(JsonError e) : payload_(std::move(e)) {}
    CoreError(WindowsError e) : payload_(std::move(e)) {}

    static CoreError message(std::string_view text) { return CoreError(Message{std::string(text)}); }

    CoreErrorKind kind() const { return static_cast<CoreErrorKind>(payload_.index()); }

    template <class T> const T* as() const { return std::get_if<T>(&payload_); }

private:
    struct Message {
        std::string text;
    };
    explicit CoreError(Message m) : payload_(std::move(m)) {}
    friend std::string format_core_error(const CoreError&);
    friend std::optional<std::string> core_error_source(const CoreError&);

    std::variant<SqliteError, IoError, JsonError, WindowsError, Message> payload_;
};

// A fixed German text as an error of kind message.
inline CoreError message_error(std::string_view text) {
    return CoreError::message(text);
}

// The text shown to the user and written to the log.
std::string format_core_error(const CoreError& error);

// The inner error's own text (without the German prefix); none for kind message.
std::optional<std::string> core_error_source(const CoreError& error);

IoError io_error_from_errno(int code);
IoError io_error_from(const std::error_code& code);

// Win32 error codes enter as HRESULTs of the Win32 facility.
constexpr std::uint32_t hresult_from_win32(std::uint32_t code) {
    return code == 0 || (code & 0x80000000u) ? code : ((code & 0xFFFFu) | 0x80070000u);
}

inline CoreError win32_error(std::uint32_t code) {
    return WindowsError{hresult_from_win32(code), std::nullopt};
}

} // namespace pelvaro::base
