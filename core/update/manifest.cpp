/*
 * Turns a downloaded update manifest into checked data and picks releases out of it.
 * verify_manifest proves the signature over the raw bytes, then parses the JSON and runs
 * validate_release on each entry, so no parsed content is acted on before the signature holds. Key
 * and signature text pass through the same strict Base64 decoder, and the key must also decode to
 * a curve point. The selection functions work on a parsed manifest, be it fresh or the copy
 * cached_manifest reads back from the settings. One field list per record serves both reading and
 * writing JSON.
 */
#include "core/update/manifest.hpp"

#include <openssl/bn.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/store/settings.hpp"
#include "core/update/version.hpp"

#ifndef PELVARO_UPDATE_PUBLIC_KEY
#define PELVARO_UPDATE_PUBLIC_KEY ""
#endif

namespace pelvaro::update {
namespace {

using base::json::Need;
using base::json::Value;

std::unexpected<base::CoreError> fail_message(std::string_view text) {
    return base::fail(base::message_error(text));
}

// Self is deduced as const for write_json and as non-const for read_json, so a key added to this
// list reaches both directions at once.
template <class Self, class F> void notes_fields(Self& n, F&& field) {
    field("summary", n.summary);
    field("features", n.features);
    field("changes", n.changes);
    field("fixes", n.fixes);
    field("knownIssues", n.known_issues);
}

// Only notes lacks the required mark: a release without notes still parses, while one without a
// version or digest fails the whole manifest.
template <class Self, class F> void release_fields(Self& r, F&& field) {
    field("version", r.version, Need::required);
    field("channel", r.channel, Need::required);
    field("date", r.date, Need::required);
    field("schema", r.schema, Need::required);
    field("file", r.file, Need::required);
    field("size", r.size, Need::required);
    field("sha256", r.sha256, Need::required);
    field("notes", r.notes);
}

template <class Self, class F> void manifest_fields(Self& m, F&& field) {
    field("format", m.format, Need::required);
    field("channel", m.channel, Need::required);
    field("sequence", m.sequence, Need::required);
    field("createdAt", m.created_at, Need::required);
    field("releases", m.releases, Need::required);
}

// Lets '=' through at any position; sodium_base642bin decides whether the padding sits right.
bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// Standard Base64 with padding, nothing else allowed around it; canonical trailing bits.
std::optional<std::string> decode_base64(std::string_view text) {
    // libsodium 1.0.18 reads every byte above 0x7F as '/'
    if (!std::ranges::all_of(text, is_base64_char))
        return std::nullopt;
    // Three bytes for each four characters, plus room for a remainder: 44 characters give a buffer
    // of 36 bytes, of which a key fills 32.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // The first nullptr names no characters to ignore. The last one, the end pointer, makes
    // libsodium fail unless the whole text was consumed.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// unique_ptr skips its deleter on null, so this runs only for a real context. It expects
// BN_CTX_start to have been called, so no return may come between the null check and that call.
struct BnCtxDeleter {
    void operator()(BN_CTX* c) const {
        BN_CTX_end(c);
        BN_CTX_free(c);
    }
};

// Point decoding of an Edwards25519 encoding as RFC 8032 5.1.3 gives it: y below p, and
// (y² - 1) / (d·y² + 1) a square with x = 0 only for the sign bit 0. Small-order points decode;
// the strict verification refuses them later.
bool decodes_as_point(const std::array<unsigned char, 32>& encoded) {
    std::unique_ptr<BN_CTX, BnCtxDeleter> owner(BN_CTX_new());
    BN_CTX* ctx = owner.get();
    if (ctx == nullptr)
        return false;
    BN_CTX_start(ctx);
    // The numbers belong to the context: they stay valid until BN_CTX_end and must not be freed
    // singly.
    BIGNUM* p = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    BIGNUM* d = BN_CTX_get(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    BIGNUM* u = BN_CTX_get(ctx);
    BIGNUM* v = BN_CTX_get(ctx);
    BIGNUM* e = BN_CTX_get(ctx);
    if (e == nullptr) // BN_CTX_get fails for every later call once one failed
        return false;

    std::array<unsigned char, 32> y_bytes = encoded;
    // The encoding is little-endian, y in the low 255 bits and the sign of x in the topmost one.
    // The sign must be saved and cleared first, or it would count as 2^255 in y.
    bool x_sign = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7F;
    // p = 2^255 - 19. A y at or above p would be a second spelling of a smaller value: p + 1 still
    // fits into 255 bits but means 1.
    bool ok = BN_one(p) && BN_lshift(p, p, 255) && BN_sub_word(p, 19) &&
              BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y) != nullptr;
    if (!ok || BN_cmp(y, p) >= 0)
        return false;

    // d = -121665 / 121666
    ok = BN_set_word(t, 121666) && BN_mod_inverse(d, t, p, ctx) != nullptr && BN_set_word(t, 121665) &&
         BN_mod_mul(d, d, t, p, ctx) && BN_sub(d, p, d);
    // u = y² - 1, v = d·y² + 1, t = u / v
    ok = ok && BN_mod_sqr(t, y, p, ctx) && BN_copy(u, t) && BN_mod_sub(u, u, BN_value_one(), p, ctx) &&
         BN_mod_mul(v, d, t, p, ctx) && BN_mod_add(v, v, BN_value_one(), p, ctx) &&
         BN_mod_inverse(v, v, p, ctx) != nullptr && BN_mod_mul(t, u, v, p, ctx);
    // One test covers both chains, as && stops at the first failing call. The inverse of v exists
    // for every y: d is a non-square and -1 a square modulo p, so d·y² is never -1. From here t
    // holds x², no longer y².
    if (!ok)
        return false;
    // x² is zero for y = 1 and y = p - 1. This must come before Euler's criterion, where zero
    // stays zero and would be taken for a non-square.
    if (BN_is_zero(t))
        return !x_sign;
    // Euler's criterion: t^((p-1)/2) is 1 for a square.
    ok = BN_copy(e, p) && BN_sub_word(e, 1) && BN_rshift1(e, e) && BN_mod_exp(u, t, e, p, ctx);
    return ok && BN_is_one(u);
}

bool sodium_ready() {
    // A function-local static runs sodium_init once, even when threads arrive together. The call
    // returns 1 if the library was already initialised, hence >= 0 and not == 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// True for an empty text, so the caller has to check the length as well. Both letter cases pass,
// so digests must be compared without regard to case.
bool is_hex(std::string_view s) {
    return std::ranges::all_of(
        s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

// The set has no slash, backslash, colon or blank, so an accepted name is a single path component.
bool is_installer_name(std::string_view name) {
    return name.ends_with(".exe") && std::ranges::all_of(name, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                      c == '_' || c == '-' || c == '+';
           });
}

// The greatest release for which `wanted` holds; of equal versions the later one in the list.
template <class Pred> std::optional<Release> greatest_release(const Manifest& manifest, Pred&& wanted) {
    std::optional<Release> best;
    std::optional<Version> best_version;
    for (const auto& release : manifest.releases) {
        auto version = parse_version(release.version);
        // An entry with an unreadable version is passed over and doesn't end the search. This
        // matters for the cached manifest, which is parsed without validate_release.
        if (!version || !wanted(*version))
            continue;
        if (!best_version || *version >= *best_version) {
            best = release;
            best_version = std::move(*version);
        }
    }
    return best;
}

} // namespace

std::string_view builtin_public_key() {
    return PELVARO_UPDATE_PUBLIC_KEY;
}

Result<void> read_json(const Value& value, Notes& out) {
    // Filled apart and moved over only on success, so a failed read leaves the caller's object as
    // it was. The two overloads below keep the same rule.
    Notes notes;
    TRY(base::json::read_record(value, {.name = "Notes"}, [&](auto& field) { notes_fields(notes, field); }));
    out = std::move(notes);
    return {};
}

Result<void> read_json(const Value& value, Release& out) {
    Release release;
    TRY(base::json::read_record(value, {.name = "Release"}, [&](auto& field) { release_fields(release, field); }));
    out = std::move(release);
    return {};
}

Result<void> read_json(const Value& value, Manifest& out) {
    Manifest manifest;
    TRY(base::json::read_record(value, {.name = "Manifest"}, [&](auto& field) { manifest_fields(manifest, field); }));
    out = std::move(manifest);
    return {};
}

Value write_json(const Notes& notes) {
    return base::json::write_record([&](auto& field) { notes_fields(notes, field); });
}

Value write_json(const Release& release) {
    return base::json::write_record([&](auto& field) { release_fields(release, field); });
}

Value write_json(const Manifest& manifest) {
    return base::json::write_record([&](auto& field) { manifest_fields(manifest, field); });
}

// Checks JSON and required keys only. Format, channel and the content of the releases are left to
// verify_manifest.
Result<Manifest> parse_manifest(std::string_view text) {
    Manifest manifest;
    TRY(read_json(TRY(base::json::parse(text)), manifest));
    return manifest;
}

Result<PublicKey> parse_public_key(std::string_view text) {
    auto bytes = decode_base64(base::trim(text));
    if (!bytes || bytes->size() != 32)
        return fail_message("Ungültiger öffentlicher Schlüssel.");
    PublicKey key;
    std::ranges::copy(*bytes, key.bytes.begin());
    // Testing the point here makes a mistyped key fail as a bad key, and not later as a bad
    // signature.
    if (!decodes_as_point(key.bytes))
        return fail_message("Ungültiger öffentlicher Schlüssel.");
    return key;
}

Result<Manifest> verify_manifest(const PublicKey& key, std::string_view manifest_bytes, std::string_view signature_text,
                                 std::string_view channel) {
    auto signature = decode_base64(base::trim(signature_text));
    // The verification call takes a bare pointer and reads crypto_sign_BYTES (64) bytes from it,
    // so the length has to be settled first.
    if (!signature || signature->size() != crypto_sign_BYTES)
        return fail_message("Die Signatur des Manifests ist nicht lesbar.");
    // libsodium's verification is the strict one: it refuses a non-canonical S, a small-order R and
    // a small-order key, which lenient verifiers let through.
    if (!sodium_ready() || crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                                       reinterpret_cast<const unsigned char*>(manifest_bytes.data()),
                                                       manifest_bytes.size(), key.bytes.data()) != 0)
        return fail_message("Die Signatur des Manifests ist ungültig. Das Update wird abgelehnt.");

    Manifest manifest = TRY(parse_manifest(manifest_bytes));
    if (manifest.format != 1)
        return fail_message("Das Update-Manifest hat ein neueres Format. Bitte Pelvaro von Hand aktualisieren.");
    // The channel name lies within the signed bytes, so a properly signed beta manifest served at
    // the stable address is refused here.
    if (manifest.channel != channel)
        return fail_message("Das Manifest gehört zu einem anderen Kanal.");
    for (const auto& release : manifest.releases)
        TRY(validate_release(release));
    return manifest;
}

Result<void> validate_release(const Release& release) {
    // Goes first because it limits the version to letters, digits, '.', '-' and '+'; the version
    // can then add no further folder to the path compared below.
    TRY(parse_version(release.version));

    auto slash = release.file.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(release.file) : std::string_view(release.file).substr(slash + 1);
    // Rebuilding the path leaves just one accepted form. For version 1.2.0,
    // "releases/1.2.0/setup.exe" passes, while "releases/1.2.0/x/setup.exe" yields the same name
    // but a different rebuilt path and fails.
    if (release.file != fmt::format("releases/{}/{}", release.version, name) || !is_installer_name(name))
        return fail_message("Das Manifest enthält einen ungültigen Dateipfad.");

    if (release.sha256.size() != 64 || !is_hex(release.sha256) || release.size < 1 || release.size > kMaxInstallerSize)
        return fail_message("Das Manifest enthält ungültige Dateiangaben.");

    constexpr std::array<std::string_view, 3> kChannels{"stable", "beta", "preview"};
    if (std::ranges::find(kChannels, release.channel) == kChannels.end() || release.schema < 1)
        return fail_message("Das Manifest enthält ungültige Versionsangaben.");
    return {};
}

Result<std::string> update_url(const UpdateConfig& config, std::string_view server_path) {
    std::string_view base = base::trim(config.base_url);
    if (base.empty())
        return fail_message("Es ist noch kein Update-Server eingerichtet.");
    // A base of "host//" and the path "manifests/beta.json" give "host/manifests/beta.json", with
    // a single slash between them.
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return fmt::format("{}/{}", base, server_path);
}

std::string sequence_key(std::string_view channel) {
    return fmt::format("update.sequence.{}", channel);
}

std::string manifest_key(std::string_view channel) {
    return fmt::format("update.manifest.{}", channel);
}

std::optional<Manifest> cached_manifest(store::Database& db, std::string_view channel) {
    auto stored = store::get_setting(db, manifest_key(channel));
    // The outer level is a failed read, the inner one a setting that was never written.
    if (!stored || !*stored)
        return std::nullopt;
    auto manifest = parse_manifest(**stored);
    if (!manifest)
        return std::nullopt;
    return std::move(*manifest);
}

std::optional<Release> newest_release_above(const Manifest& manifest, std::string_view version) {
    auto floor = parse_version(version);
    if (!floor)
        return std::nullopt;
    // Strictly greater, so the running version isn't offered to itself. A running 1.3.0-rc.1 is
    // offered 1.3.0, since a pre-release ranks lower.
    return greatest_release(manifest, [&](const Version& v) { return v > *floor; });
}

std::optional<Release> previous_release(const Manifest& manifest, std::string_view version,
                                        std::optional<std::string_view> preferred) {
    auto running = parse_version(version);
    if (!running)
        return std::nullopt;
    if (preferred) {
        for (const auto& release : manifest.releases) {
            auto v = parse_version(release.version);
            // The preferred version must still be listed and lie below the running one. Running
            // 1.3.0 with 1.1.0 preferred gives 1.1.0 even if 1.2.0 is listed; once 1.1.0 has left
            // the manifest, the search below gives 1.2.0.
            if (v && *v < *running && release.version == *preferred)
                return release;
        }
    }
    return greatest_release(manifest, [&](const Version& v) { return v < *running; });
}

} // namespace pelvaro::update
