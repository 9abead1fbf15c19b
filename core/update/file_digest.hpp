#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/base/result.hpp"

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace pelvaro::update {

// A running SHA-256 over bytes as they pass.
class Sha256 {
public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void update(const void* data, std::size_t size);
    // The digest as 64 lower-case hexadecimal digits; call once.
    std::string hex();

private:
    EVP_MD_CTX* ctx_;
};

// The SHA-256 of a file's content as 64 lower-case hexadecimal digits. The supervisor carries this
// alone, without the network code beside it.
base::Result<std::string> sha256_file(const std::filesystem::path& path);

} // namespace pelvaro::update
