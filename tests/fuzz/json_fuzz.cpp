// The strict JSON reader on any bytes: it reads as the library's reader alone does, what it accepts,
// both writers give back as a text that reads to an equal value, and writing that again changes
// nothing.

#include "core/base/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using base::json::Value;
using fuzz::require;

namespace {

void require_round_trip(const Value& value, const std::string& text) {
    auto again = base::json::parse(text);
    require(again.has_value(), "a written text does not read back");
    require(base::json::json_equal(value, *again), "a written text reads back as another value");
    require(base::json::write_compact(*again) == base::json::write_compact(value), "writing again changes the text");
}

// Type by type and kind by kind, as the library's writer cannot tell -0 from 0.
bool same_tree(const Value& a, const Value& b) {
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !same_tree(x.value(), y.value()))
                return false;
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_tree(a[i], b[i]))
                return false;
        return true;
    }
    return a.dump() == b.dump();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = base::json::parse(fuzz::as_text(data, size));
    // parse reads along a faster path than the library's reader: the same value or the same error
    auto library = base::json::detail::parse_with_library(fuzz::as_text(data, size));
    require(value.has_value() == library.has_value(), "the fast reader and the library disagree");
    if (value) {
        require(same_tree(*value, *library), "the fast reader reads another value");
        require(base::json::write_compact(*value) == value->dump(-1, ' ', false, Value::error_handler_t::replace),
                "the compact writer writes another text than the library");
    } else {
        require(base::format_core_error(value.error()) == base::format_core_error(library.error()),
                "the fast reader gives another error");
    }
    if (!value) {
        require(value.error().kind() == base::CoreErrorKind::json, "a reading error of another kind");
        fuzz::require_readable(value.error());
        return 0;
    }
    // a raw NUL or an ill-formed byte is allowed nowhere in a JSON text, not even inside a string
    auto text = fuzz::as_text(data, size);
    require(text.find('\0') == text.npos, "a text with a NUL byte was read");
    require(base::is_valid_utf8(text), "a text that is not UTF-8 was read");
    require(base::json::json_equal(*value, *value), "a value differs from itself");
    require_round_trip(*value, base::json::write_compact(*value));
    require_round_trip(*value, base::json::write_pretty(*value));
    (void)base::json::describe(*value);
    return 0;
}
