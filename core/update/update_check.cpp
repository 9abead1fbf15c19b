/*
 * Runs one update check from the configured key to the stored result. Key, agent and address are
 * prepared before the first request, so a bad configuration fails early. The manifest and its
 * ".sig" are fetched, the signature is proved, and the sequence is compared with the stored one
 * before the settings are written.
 */
#include "core/update/update_check.hpp"

#include <charconv>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/store/settings.hpp"
#include "core/update/http_client.hpp"
#include "core/update/json_text.hpp"

namespace pelvaro::update {
namespace {

// Only plain decimal digits count; anything else stored there is ignored.
std::optional<std::uint64_t> stored_sequence(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12x" stops after 12 and gives none, as does a value
    // too large for 64 bits.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

Result<Manifest> check_for_update(const UpdateConfig& config, store::Database& db, std::string_view channel) {
    PublicKey key = TRY(parse_public_key(config.public_key));
    HttpAgent agent = TRY(make_http_agent(config.certificate_text));
    std::string address = TRY(update_url(config, fmt::format("manifests/{}.json", channel)));
    std::string manifest_bytes = TRY(http_get_limited(agent, address, kManifestLimit));
    std::string signature = TRY(http_get_limited(agent, address + ".sig", kSignatureLimit));
    if (!base::is_valid_utf8(signature))
        return base::fail(base::message_error("Die Signatur ist nicht lesbar."));
    Manifest manifest = TRY(verify_manifest(key, manifest_bytes, signature, channel));

    if (auto stored = TRY(store::get_setting(db, sequence_key(channel)))) {
        auto sequence = stored_sequence(*stored);
        // With 7 stored, 6 is refused but 7 passes, so checking an unchanged manifest again
        // succeeds.
        if (sequence && manifest.sequence < *sequence)
            return base::fail(base::message_error(
                "Der Server liefert einen älteren Stand als zuletzt gesehen. Das Update wird abgelehnt."));
    }

    TRY(store::set_setting(db, sequence_key(channel), fmt::format("{}", manifest.sequence)));
    // This is the parsed manifest written out anew, so keys the reader skipped are not kept.
    // cached_manifest reads it back.
    TRY(store::set_setting(db, manifest_key(channel), TRY(write_json_text(write_json(manifest), -1))));
    TRY(store::set_setting(db, kCheckedKey, base::now_rfc3339(db.clock())));
    return manifest;
}

} // namespace pelvaro::update
