// The settings record from any bytes: settings that read are written as a text that reads to the
// same settings, and the checks take whatever was read.

#include "core/store/settings.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto settings = store::settings_from_text(fuzz::as_text(data, size));
    if (!settings) {
        fuzz::require_readable(settings.error());
        return 0;
    }
    if (auto valid = store::validate_settings(*settings); !valid)
        fuzz::require_readable(valid.error());

    auto text = base::json::write_compact(store::write_json(*settings));
    auto again = store::settings_from_text(text);
    require(again.has_value(), "written settings do not read back");
    require(*again == *settings, "written settings read back as others");
    require(base::json::write_compact(store::write_json(*again)) == text, "writing again changes the text");
    return 0;
}
