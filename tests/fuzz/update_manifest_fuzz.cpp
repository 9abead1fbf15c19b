// The update manifest's readers on any bytes. The first byte picks the reader: even the manifest,
// odd a key or signature text. A manifest, signed here with the fuzz key, is accepted exactly when
// it reads, has format 1 and the channel asked for and every release passes its checks; what it
// accepts is written, as the cache keeps it and as the server sends it, and reads back the same.
// An accepted release names an installer inside "setups" and keeps the documented limits. A key
// or signature text is accepted only as the canonical Base64 of its bytes.

#include <algorithm>
#include <array>

#include "core/base/text.hpp"
#include "core/update/hand_over.hpp"
#include "core/update/json_text.hpp"
#include "core/update/manifest.hpp"
#include "core/update/version.hpp"
#include "tests/fuzz/manifest_signer.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

// The signer is built on the first call and kept for the whole process, so the key that signs an
// input is also the key it is verified with.
const fuzz::ManifestSigner& signer() {
    static const fuzz::ManifestSigner signer;
    return signer;
}

bool is_hex(std::string_view text) {
    // An empty text passes, so the digest check tests for 64 characters first. Both letter cases
    // count as hex.
    return std::ranges::all_of(
        text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

void check_release(const update::Release& release) {
    // A release may be refused here without failing the run: only its error text is checked then.
    // Whether the refusal was due to reach the whole manifest is decided in check_manifest.
    auto valid = update::validate_release(release);
    if (!valid) {
        fuzz::require_readable(valid.error());
        return;
    }
    require(update::parse_version(release.version).has_value(), "a release with an unreadable version");
    constexpr std::array<std::string_view, 3> kChannels{"stable", "beta", "preview"};
    require(std::ranges::find(kChannels, release.channel) != kChannels.end(), "a release of another channel");
    require(release.schema >= 1, "a release without a schema");
    require(release.size >= 1 && release.size <= update::kMaxInstallerSize, "an installer size beyond the limits");
    require(release.sha256.size() == 64 && is_hex(release.sha256), "a digest that is not 64 hex digits");

    const std::filesystem::path updates = "/data/updates";
    auto installer = update::installer_path(updates, release);
    auto name = installer.filename().string();
    require(installer.parent_path() == updates / update::kSetupsFolder, "an installer outside \"setups\"");
    // A POSIX path takes a backslash as an ordinary character, so filename() would return
    // "a\b.exe" whole, although Windows reads a folder in it. The name is therefore searched for
    // one.
    require(name != "." && name != ".." && name.find('\\') == std::string::npos && name.ends_with(".exe"),
            "an installer name that is no plain program file");
    // The name comes from installer_path, so both must agree: version 1.2.0 with the name "x.exe"
    // needs the file "releases/1.2.0/x.exe".
    require(release.file == "releases/" + release.version + "/" + name, "a file path outside its release");
}

// The greatest release on the asked side of the version, or the preferred one where it lies there;
// none only when no release lies there.
void check_choice(const update::Manifest& manifest, const std::optional<update::Release>& chosen,
                  std::string_view version, bool above, std::optional<std::string_view> preferred) {
    auto bound = update::parse_version(version);
    require(bound.has_value(), "an unreadable bound");
    // The comparison is strict, so a release equal to the bound lies on neither side: 2.0.0 is not
    // a release before 2.0.0.
    auto on_side = [&](const update::Version& v) { return above ? v > *bound : v < *bound; };
    std::optional<update::Version> greatest;
    bool preferred_there = false;
    for (const auto& release : manifest.releases) {
        // check_manifest also passes manifests whose releases failed their checks, so a version
        // that cannot be parsed is skipped here and must not be chosen either.
        auto v = update::parse_version(release.version);
        if (!v || !on_side(*v))
            continue;
        // Parsed versions are compared, since as plain text "0.10.0" would sort before "0.9.0".
        if (!greatest || *v > *greatest)
            greatest = *v;
        // The preferred version is matched by its text and counts only on the asked side, because
        // the loop has already skipped the others.
        preferred_there = preferred_there || (preferred && release.version == *preferred);
    }
    if (!chosen) {
        require(!greatest, "no release was chosen although one lies there");
        return;
    }
    // The whole release is compared, so one returned with a changed field fails too. Once it is
    // listed and on the right side, the loop above has set greatest, which the last check reads.
    require(std::ranges::find(manifest.releases, *chosen) != manifest.releases.end(),
            "a chosen release that the manifest does not list");
    auto chosen_version = update::parse_version(chosen->version);
    require(chosen_version && on_side(*chosen_version), "a chosen release on the wrong side");
    if (preferred_there)
        require(chosen->version == *preferred, "the preferred release was passed over");
    else
        require(*chosen_version == *greatest, "a greater release was passed over");
}

void require_round_trip(const update::Manifest& manifest, const std::string& text) {
    auto again = update::parse_manifest(text);
    require(again.has_value(), "a written manifest does not read back");
    require(*again == manifest, "a written manifest reads back as another");
}

void check_manifest(std::string_view text) {
    auto manifest = update::parse_manifest(text);
    // The signature is made over this very text with the matching key, so a refusal has to come
    // from the manifest's content.
    auto verified = update::verify_manifest(signer().public_key(), text, signer().sign(text), "stable");
    if (!manifest) {
        fuzz::require_readable(manifest.error());
        require(!verified, "a manifest that does not read was verified");
        return;
    }
    for (const auto& release : manifest->releases)
        check_release(release);

    auto cached = update::write_json_text(update::write_json(*manifest), -1);
    require(cached.has_value(), "a manifest that was read cannot be cached");
    require_round_trip(*manifest, *cached);
    require_round_trip(*manifest, base::json::write_pretty(update::write_json(*manifest)));
    // The inner parse is read without a test because require_round_trip has just shown that the
    // cached text parses.
    auto again = update::write_json_text(update::write_json(*update::parse_manifest(*cached)), -1);
    require(again && *again == *cached, "caching again changes the text");

    // The verdict is worked out apart from verify_manifest and then compared with it in both
    // directions. A manifest without releases passes all_of and is acceptable; format 2 is not,
    // however good its releases are.
    bool acceptable = manifest->format == 1 && manifest->channel == "stable" &&
                      std::ranges::all_of(manifest->releases, [](const update::Release& release) {
                          return update::validate_release(release).has_value();
                      });
    if (!verified) {
        fuzz::require_readable(verified.error());
        require(!acceptable, "a good manifest with the right signature was refused");
    } else {
        require(acceptable, "a manifest was verified that fails its checks");
        require(*verified == *manifest, "the verified manifest is not the one read");
    }

    // Both choices are tried on every manifest that reads, verified or not. With releases 0.4.0,
    // 1.0.0, 1.5.0 and 2.1.0 the first must give 2.1.0 and the second 1.0.0, the preferred one,
    // although 1.5.0 is greater.
    check_choice(*manifest, update::newest_release_above(*manifest, "0.5.0"), "0.5.0", true, std::nullopt);
    check_choice(*manifest, update::previous_release(*manifest, "2.0.0", "1.0.0"), "2.0.0", false, "1.0.0");
}

void check_key_text(std::string_view text) {
    auto key = update::parse_public_key(text);
    if (key) {
        auto encoded = fuzz::ManifestSigner::to_base64({reinterpret_cast<const char*>(key->bytes.data()), 32});
        // The 32 bytes fill 256 of the 258 bits in 43 Base64 characters, so four different last
        // characters could decode to the same key. Encoding again lets only one of them through;
        // blanks around the text are allowed.
        require(encoded == base::trim(text), "a key text that is not the canonical Base64 of its key");
    } else {
        require(base::format_core_error(key.error()) == "Ungültiger öffentlicher Schlüssel.",
                "a key refused with another text");
    }

    // The same text is tried as a signature whether or not it read as a key.
    auto verified = update::verify_manifest(signer().public_key(), fuzz::kSignedManifest, text, "stable");
    if (verified) {
        // This relies on sign giving the same text each time for the same manifest.
        require(base::trim(text) == signer().sign(fuzz::kSignedManifest), "another signature text was accepted");
        return;
    }
    auto why = base::format_core_error(verified.error());
    require(why == "Die Signatur des Manifests ist nicht lesbar." ||
                why == "Die Signatur des Manifests ist ungültig. Das Update wird abgelehnt.",
            "a signature refused with another text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no reader to pick, and size - 1 would wrap around.
    if (size == 0)
        return 0;
    auto text = fuzz::as_text(data + 1, size - 1);
    if (data[0] % 2 == 0)
        check_manifest(text);
    else
        check_key_text(text);
    return 0;
}
