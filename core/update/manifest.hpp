#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/store/database.hpp"

namespace pelvaro::update {

using base::Result;

inline constexpr std::uint64_t kManifestLimit = 4194304;
inline constexpr std::uint64_t kSignatureLimit = 1024;
inline constexpr std::uint64_t kMaxInstallerSize = 524288000;

// The Ed25519 key the update server signs its manifests with, as 44 characters of Base64. Set at
// build time (PELVARO_UPDATE_PUBLIC_KEY); empty in a build that takes no updates.
std::string_view builtin_public_key();

// The update source of one check or download, taken from the settings at that moment.
struct UpdateConfig {
    std::string base_url;         // setting updateUrl
    std::string certificate_text; // setting updateCaPem
    std::string public_key = std::string(builtin_public_key());
};

struct Notes {
    std::string summary;
    std::vector<std::string> features;
    std::vector<std::string> changes;
    std::vector<std::string> fixes;
    std::vector<std::string> known_issues;

    bool operator==(const Notes&) const = default;
};

struct Release {
    std::string version;
    std::string channel;
    std::string date;
    std::int64_t schema = 0; // the highest database schema the release reads
    std::string file;        // server path of the installer
    std::uint64_t size = 0;
    std::string sha256;
    Notes notes;

    bool operator==(const Release&) const = default;
};

struct Manifest {
    std::uint32_t format = 0;
    std::string channel;
    std::uint64_t sequence = 0;
    std::string created_at;
    std::vector<Release> releases;

    bool operator==(const Manifest&) const = default;
};

// Keys in any order, unknown keys skipped, every key but notes (and the keys of Notes) required.
Result<void> read_json(const base::json::Value& value, Notes& out);
Result<void> read_json(const base::json::Value& value, Release& out);
Result<void> read_json(const base::json::Value& value, Manifest& out);
// Every key, in declaration order.
base::json::Value write_json(const Notes& notes);
base::json::Value write_json(const Release& release);
base::json::Value write_json(const Manifest& manifest);

Result<Manifest> parse_manifest(std::string_view text);

struct PublicKey {
    std::array<unsigned char, 32> bytes{};
};

// Fails with "Ungültiger öffentlicher Schlüssel.".
Result<PublicKey> parse_public_key(std::string_view text);

// Proves the signature over the bytes as received, then reads and checks the manifest.
Result<Manifest> verify_manifest(const PublicKey& key, std::string_view manifest_bytes, std::string_view signature_text,
                                 std::string_view channel);

Result<void> validate_release(const Release& release);

// The base address joined with a server path; fails with "Es ist noch kein Update-Server eingerichtet.".
Result<std::string> update_url(const UpdateConfig& config, std::string_view server_path);

// --- the settings this check keeps per channel ---
std::string sequence_key(std::string_view channel);
std::string manifest_key(std::string_view channel);
inline constexpr std::string_view kCheckedKey = "update.checked";

// The last manifest a check accepted for the channel; none when absent or unreadable.
std::optional<Manifest> cached_manifest(store::Database& db, std::string_view channel);

std::optional<Release> newest_release_above(const Manifest& manifest, std::string_view version);
// The way back from the running version, preferring the version the user came from.
std::optional<Release> previous_release(const Manifest& manifest, std::string_view version,
                                        std::optional<std::string_view> preferred);

} // namespace pelvaro::update
