/*
 * Checks a file's Authenticode signature through the platform and gives the signer's name only
 * when the trust status is 0; other statuses become a short error text.
 */
#include "core/system/measures/signer.hpp"

#include <fmt/format.h>

#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {

base::Result<std::string> authenticode_signer(std::string_view path) {
    auto trust = platform::machine().files().verify_trust(path);
    switch (trust.status) {
    case 0:
        break;
    case platform::kTrustBadDigest:
        return base::fail(base::message_error("Datei wurde verändert"));
    case platform::kTrustNoSignature:
        return base::fail(base::message_error("keine Signatur"));
    default:
        return base::fail(base::message_error(fmt::format("Code 0x{:x}", trust.status)));
    }
    // A valid signature without a readable name is still a failure, so a caller never gets an
    // empty signer.
    if (!trust.signer || trust.signer->empty())
        return base::fail(base::message_error("Unterzeichner unbekannt"));
    return *trust.signer;
}

} // namespace pelvaro::system
