// The admin helper's request and reply lines from any bytes, each read, written and read again:
// the second reading must give what the first gave, and writing that the same line.

#include "core/system/helper/admin_protocol.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

// Order and length count: the same items in another order differ. The second half of an item is
// JSON, so json_equal decides there instead of ==.
bool same_items(const std::vector<system::HelperItem>& a, const std::vector<system::HelperItem>& b) {
    return std::ranges::equal(a, b, [](const system::HelperItem& x, const system::HelperItem& y) {
        return x.first == y.first && base::json::json_equal(x.second, y.second);
    });
}

void check_request(std::string_view line) {
    auto items = system::parse_request(line);
    // A refusal is a valid outcome for arbitrary bytes; only its error text is checked then.
    if (!items) {
        fuzz::require_readable(items.error());
        return;
    }
    auto written = system::request_line(*items);
    // read_line stops at the first line feed, so one inside the record would cut the request in
    // two.
    require(written.find('\n') == std::string::npos, "a request line holds a line feed");
    auto again = system::parse_request(written);
    require(again.has_value(), "a written request does not read back");
    // Comparing the texts alone would miss an item lost in the first writing, since both texts
    // would then lack it.
    require(same_items(*again, *items), "a written request reads back as another");
    require(system::request_line(*again) == written, "writing the request again changes it");
}

void check_response(std::string_view line) {
    auto results = system::parse_response(line);
    if (!results) {
        fuzz::require_readable(results.error());
        return;
    }
    auto written = system::response_line(*results);
    require(written.find('\n') == std::string::npos, "a response line holds a line feed");
    auto again = system::parse_response(written);
    require(again.has_value(), "a written response does not read back");
    require(*again == *results, "a written response reads back as another");
    require(system::response_line(*again) == written, "writing the response again changes it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto line = fuzz::as_text(data, size);
    // Both parsers get the same whole input, with no byte set aside to choose between them, so a
    // seed is simply a line.
    check_request(line);
    check_response(line);
    return 0;
}
