#pragma once

// Zip archives written at test time, byte by byte, so that an entry can be Zstandard-compressed
// (the archive writer of libarchive 3.6 cannot) or state a size it does not have.

#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace pelvaro::test {

struct ZipEntry {
    std::string name;
    std::string content;
    bool zstd = false;
    std::optional<std::uint32_t> stated_size; // the uncompressed size written; default: the true one
};

inline std::uint32_t zip_crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string zstd_compress(const std::string& bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    std::size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
    if (ZSTD_isError(size))
        throw std::runtime_error("zstd failed");
    out.resize(size);
    return out;
}

inline void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Stored entries, or method 93 (Zstandard) where asked; names flagged as UTF-8.
inline std::string zip_bytes(const std::vector<ZipEntry>& entries) {
    constexpr std::uint32_t kUtf8Flag = 0x0800;
    std::string body;
    std::string directory;
    for (const auto& entry : entries) {
        std::string data = entry.zstd ? zstd_compress(entry.content) : entry.content;
        std::uint32_t method = entry.zstd ? 93 : 0;
        std::uint32_t crc = zip_crc32(entry.content);
        auto size = static_cast<std::uint32_t>(entry.stated_size.value_or(entry.content.size()));
        auto offset = static_cast<std::uint32_t>(body.size());
        auto common = [&](std::string& out) {
            put16(out, 63); // version needed
            put16(out, kUtf8Flag);
            put16(out, method);
            put32(out, 0); // time and date
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(data.size()));
            put32(out, size);
            put16(out, static_cast<std::uint32_t>(entry.name.size()));
            put16(out, 0); // extra field
        };
        put32(body, 0x04034b50);
        common(body);
        body += entry.name;
        body += data;

        put32(directory, 0x02014b50);
        put16(directory, 63); // made by
        common(directory);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += entry.name;
    }
    std::string out = body + directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, static_cast<std::uint32_t>(body.size()));
    put16(out, 0);
    return out;
}

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    write_file(path, zip_bytes(entries));
}

} // namespace pelvaro::test
