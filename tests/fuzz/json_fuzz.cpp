// The strict JSON reader on any bytes: what it accepts, both writers give back as a text that reads
// to an equal value, and writing that again changes nothing.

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = base::json::parse(fuzz::as_text(data, size));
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
