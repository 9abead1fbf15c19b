#pragma once

// The update server's signing key as the manifest target and its seeds share it: made from a
// fixed seed, so that a signature among the seeds stays the right one from run to run.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "core/update/manifest.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace pelvaro::fuzz {

class ManifestSigner {
public:
    ManifestSigner() {
        require(sodium_init() >= 0, "libsodium does not start");
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        for (std::size_t i = 0; i < seed.size(); ++i)
            seed[i] = static_cast<unsigned char>(i * 7 + 1);
        crypto_sign_seed_keypair(public_.data(), secret_.data(), seed.data());
    }

    update::PublicKey public_key() const { return update::PublicKey{public_}; }
    std::string public_key_text() const { return to_base64({reinterpret_cast<const char*>(public_.data()), 32}); }

    // The signature document as the server publishes it.
    std::string sign(std::string_view message) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_.data());
        return to_base64(signature);
    }

    static std::string to_base64(std::string_view bytes) {
        std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        text.pop_back(); // the terminating NUL
        return text;
    }

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
};

// The manifest whose signature the signature reader is given.
inline constexpr std::string_view kSignedManifest =
    R"({"format":1,"channel":"stable","sequence":7,"createdAt":"2026-12-20T10:00:00Z","releases":[]})";

} // namespace pelvaro::fuzz
