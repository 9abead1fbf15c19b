// A stored profile text from any bytes: a profile that reads is written as a text that reads to the
// same profile, and the checks and the fingerprint take whatever was read.

#include "core/engine/profile.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto profile = engine::profile_from_text(fuzz::as_text(data, size));
    if (!profile) {
        fuzz::require_readable(profile.error());
        return 0;
    }
    if (auto valid = engine::validate_profile(*profile); !valid)
        fuzz::require_readable(valid.error());
    require(engine::compute_fingerprint(*profile).size() == 24, "a fingerprint of another length");
    (void)engine::auto_consent_valid(*profile);

    auto text = engine::profile_text(*profile);
    auto again = engine::profile_from_text(text);
    require(again.has_value(), "a written profile does not read back");
    require(*again == *profile, "a written profile reads back as another");
    require(engine::profile_text(*again) == text, "writing again changes the text");
    return 0;
}
