/*
 * Computes SHA-256 through OpenSSL's EVP interface, piece by piece with Sha256 or over a whole
 * file with sha256_file. The constructor starts the digest, update() adds bytes and hex() closes
 * it, so no update may follow hex(). Files are read in chunks, which keeps memory use independent
 * of their size.
 */
#include "core/update/file_digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <openssl/evp.h>

#include "pelvaro/platform/hex.hpp"

namespace pelvaro::update {
namespace {

constexpr std::size_t kHashChunk = 262'144; // 256 KiB

} // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_);
}

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(ctx_, data, size);
}

std::string Sha256::hex() {
    // Sized for the largest EVP digest and then cut to the real length: 32 bytes for SHA-256,
    // hence 64 digits.
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest.data(), &length);
    digest.resize(length);
    return platform::encode_hex(digest);
}

base::Result<std::string> sha256_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return base::fail(base::io_error_from_errno(errno));
    Sha256 sha;
    std::vector<char> buffer(kHashChunk);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            int error = errno;
            ::close(fd);
            return base::fail(base::io_error_from_errno(error));
        }
        if (n == 0) {
            ::close(fd);
            return sha.hex();
        }
        sha.update(buffer.data(), static_cast<std::size_t>(n));
    }
}

} // namespace pelvaro::update
