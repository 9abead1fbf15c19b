#pragma once

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/base/json.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::test {

inline std::string to_base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating NUL
    return text;
}

// A key pair made for the test, standing in for the update server's signing key.
class ManifestSigner {
public:
    ManifestSigner() {
        if (sodium_init() < 0)
            throw std::runtime_error("sodium_init failed");
        crypto_sign_keypair(public_.data(), secret_.data());
    }

    std::string public_key_text() const {
        return to_base64(std::string_view(reinterpret_cast<const char*>(public_.data()), public_.size()));
    }
    update::PublicKey public_key() const { return update::PublicKey{public_}; }

    // The raw 64 bytes of the signature over exactly these bytes.
    std::string signature_bytes(std::string_view message) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_.data());
        return signature;
    }
    // The signature document as the server publishes it.
    std::string sign(std::string_view message) const { return to_base64(signature_bytes(message)); }

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
};

// A release that passes every check.
inline update::Release valid_release(std::string version, std::string channel = "stable") {
    return update::Release{
        .version = version,
        .channel = std::move(channel),
        .date = "2026-12-20",
        .schema = 1,
        .file = fmt::format("releases/{}/Pelvaro_{}_Setup.exe", version, version),
        .size = 1024,
        .sha256 = std::string(64, 'a'),
        .notes = {},
    };
}

inline update::Manifest manifest_of(std::vector<update::Release> releases, std::uint64_t sequence = 1,
                                    std::string channel = "stable") {
    return update::Manifest{
        .format = 1,
        .channel = std::move(channel),
        .sequence = sequence,
        .created_at = "2026-12-20T10:00:00Z",
        .releases = std::move(releases),
    };
}

// The manifest document as a server would send it.
inline std::string manifest_text(const update::Manifest& manifest) {
    return base::json::write_pretty(update::write_json(manifest));
}

} // namespace pelvaro::test
