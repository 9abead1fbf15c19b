/*
 * Turns batches and their results into single JSON lines and back, and moves such lines through a
 * pipe. The line functions only build or parse text, while read_line and write_line only transport
 * it, so the line feed is added and looked for in the transport alone. Parsing checks the shape of
 * a record and stops at the first mismatch instead of returning a partial list.
 */
#include "core/system/helper/admin_protocol.hpp"

#include "core/base/text.hpp"
#include "core/system/os_errors.hpp"

namespace pelvaro::system {
namespace {

using base::json::Value;

Result<Value> member(const Value& record, const char* key) {
    if (!record.is_object())
        return base::fail(base::json::json_error("invalid type: expected a map"));
    auto it = record.find(key);
    if (it == record.end())
        return base::fail(base::json::json_error(fmt::format("missing field `{}`", key)));
    return *it;
}

} // namespace

std::string helper_pipe_name(std::string_view pipe_id) {
    return std::string(kHelperPipePrefix) + std::string(pipe_id);
}

std::string request_line(const std::vector<HelperItem>& items) {
    Value array = Value::array();
    for (const auto& [id, value] : items)
        array.push_back(Value::array({id, value}));
    Value record = Value::object();
    record["items"] = std::move(array);
    return base::json::write_compact(record);
}

std::string response_line(const std::vector<std::optional<std::string>>& results) {
    Value record = Value::object();
    record["results"] = base::json::write_json(results);
    return base::json::write_compact(record);
}

Result<std::vector<HelperItem>> parse_request(std::string_view line) {
    auto record = TRY(base::json::parse(line));
    auto items = TRY(member(record, "items"));
    if (!items.is_array())
        return base::fail(base::json::json_error("items: invalid type: expected a sequence"));
    std::vector<HelperItem> out;
    for (const auto& item : items) {
        // The size is tested before the elements are touched. Only the id's type is checked here;
        // the value is passed on in whatever form it came.
        if (!item.is_array() || item.size() != 2 || !item[0].is_string())
            return base::fail(base::json::json_error("items: expected [id, value]"));
        out.emplace_back(item[0].get<std::string>(), item[1]);
    }
    return out;
}

Result<std::vector<std::optional<std::string>>> parse_response(std::string_view line) {
    auto record = TRY(base::json::parse(line));
    auto results = TRY(member(record, "results"));
    std::vector<std::optional<std::string>> out;
    if (auto read = base::json::read_json(results, out); !read)
        return base::fail(base::json::detail::with_context("results", std::move(read).error()));
    return out;
}

// Reaching the limit is no error: the line comes back cut off and without a line feed, and it is
// left to the parser to refuse the incomplete record.
Result<std::string> read_line(platform::PipeStream& pipe, std::size_t limit) {
    std::string line;
    char buffer[8192];
    while (line.size() < limit) {
        // Never asks for more than the limit still allows: with 262000 bytes read and the default
        // limit, the next read takes at most 144.
        auto n = pipe.read_some(buffer, std::min(sizeof buffer, limit - line.size()));
        if (!n)
            return base::fail(os_io_error(n.error()));
        if (*n == 0)
            break;
        std::string_view chunk(buffer, *n);
        auto newline = chunk.find('\n');
        if (newline != std::string_view::npos) {
            // what follows the line feed is not part of this line
            line.append(chunk.substr(0, newline + 1));
            break;
        }
        line.append(chunk);
    }
    // Checked on the joined line, not per chunk, because a multi-byte character may be split
    // between two reads.
    if (!base::is_valid_utf8(line))
        return base::fail(base::IoError{22, "stream did not contain valid UTF-8"});
    return line;
}

// The line must not contain a line feed itself, since read_line on the other side would stop
// there.
Result<void> write_line(platform::PipeStream& pipe, std::string_view line) {
    if (auto written = pipe.write_all(line); !written)
        return base::fail(base::json::json_error(*base::core_error_source(os_io_error(written.error()))));
    if (auto written = pipe.write_all("\n"); !written)
        return base::fail(os_io_error(written.error()));
    return {};
}

} // namespace pelvaro::system
