/*
 * Turns a JSON value into text with the given indent; invalid UTF-8 in a string makes the strict
 * dump throw, and that comes back as a failed result.
 */
#include "core/update/json_text.hpp"

namespace pelvaro::update {

base::Result<std::string> write_json_text(const base::json::Value& value, int indent) {
    try {
        return value.dump(indent, ' ', false, base::json::Value::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        // "[json.exception.type_error.316] invalid UTF-8 byte at index 3: 0xFF"
        std::string_view what = e.what();
        // Cuts the library's prefix, leaving "invalid UTF-8 byte at index 3: 0xFF".
        if (auto bracket = what.find("] "); what.starts_with("[json.exception.") && bracket != what.npos)
            what.remove_prefix(bracket + 2);
        return base::fail(base::json::json_error(std::string(what)));
    }
}

} // namespace pelvaro::update
