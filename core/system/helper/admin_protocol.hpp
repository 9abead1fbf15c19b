#pragma once

// The exchange between Pelvaro and vokt-helper: one request line, one response line, over the
// named pipe "\\.\pipe\Pelvaro-" and 32 hexadecimal digits.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.hpp"
#include "core/system/measures/measure_value.hpp"
#include "pelvaro/platform/pipes.hpp"

namespace pelvaro::system {

inline constexpr std::string_view kHelperPipePrefix = "\\\\.\\pipe\\Pelvaro-";
inline constexpr std::size_t kMaxLineBytes = 262144; // the line feed included

using HelperItem = std::pair<std::string, MeasureValue>;

std::string helper_pipe_name(std::string_view pipe_id);

// {"items":[[id,value],...]} and {"results":[null or text,...]}, compact, without the line feed.
std::string request_line(const std::vector<HelperItem>& items);
std::string response_line(const std::vector<std::optional<std::string>>& results);
Result<std::vector<HelperItem>> parse_request(std::string_view line);
Result<std::vector<std::optional<std::string>>> parse_response(std::string_view line);

// Reads up to and including the first line feed, the end of the pipe or the limit; invalid UTF-8
// and read errors are file errors.
Result<std::string> read_line(platform::PipeStream& pipe, std::size_t limit = kMaxLineBytes);
// The record, then the line feed: a failure of the first is kind json, of the second kind io.
Result<void> write_line(platform::PipeStream& pipe, std::string_view line);

} // namespace pelvaro::system
