/*
 * Builds a random UUID by filling 16 bytes from getrandom, overwriting the version and variant
 * bits and printing the bytes as hex.
 */
#include "core/base/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace pelvaro::base {

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop asks for the rest.
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::abort(); // no random source: an id that might repeat is worse than stopping
        }
        filled += static_cast<std::size_t>(n);
    }
    // The upper half of byte 6 becomes version 4 and the top two bits of byte 8 the variant 10:
    // 0xE7 would become 0x47 in the first and 0xA7 in the second.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace pelvaro::base
