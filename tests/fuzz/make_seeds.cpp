// Writes one well-formed memory per parser, so that the fuzzers start from the deep paths instead
// of having to find a 5 KB RTSS entry by chance.
// Usage: make_seeds FOLDER (writes FOLDER/rtss/seed, FOLDER/afterburner/seed, FOLDER/hwinfo/seed)

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/system/monitor/shm_parsers.hpp"

using namespace pelvaro::system;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T> void put(Bytes& bytes, std::uint64_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

void write(const std::filesystem::path& folder, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "seed", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes rtss() {
    // 8 bytes of fuzzer input (pid 4242, last position 1020), then a memory with two entries
    constexpr std::uint64_t first = 8 + kRtssHeaderSize;
    Bytes bytes(first + 2 * kRtssEntryMinSize);
    put(bytes, 0, std::uint32_t{4242});
    put(bytes, 4, std::uint32_t{1020});
    put(bytes, 8 + kRtssSignatureAt, kRtssSignature);
    put(bytes, 8 + kRtssVersionAt, kRtssMinVersion);
    put(bytes, 8 + kRtssEntrySizeAt, static_cast<std::uint32_t>(kRtssEntryMinSize));
    put(bytes, 8 + kRtssFirstEntryAt, static_cast<std::uint32_t>(kRtssHeaderSize));
    put(bytes, 8 + kRtssEntryCountAt, std::uint32_t{2});
    put(bytes, first, std::uint32_t{11});
    auto entry = first + kRtssEntryMinSize;
    put(bytes, entry + kRtssPidAt, std::uint32_t{4242});
    for (std::uint32_t i = 0; i < kRtssRingLength; ++i)
        put(bytes, entry + kRtssRingAt + 4 * i, std::uint32_t{16000 + i});
    put(bytes, entry + kRtssRingPositionAt, std::uint32_t{5});
    return bytes;
}

Bytes afterburner() {
    struct Entry {
        std::uint32_t source;
        float value;
    };
    const Entry entries[] = {{kMahmCpuTemperatureSource, 4.9f}, {1, 60}, {kMahmCpuTemperatureSource, 55.46f}};
    Bytes bytes(kMahmHeaderMinSize + std::size(entries) * kMahmEntryMinSize);
    put(bytes, kMahmSignatureAt, kMahmSignature);
    put(bytes, kMahmHeaderSizeAt, static_cast<std::uint32_t>(kMahmHeaderMinSize));
    put(bytes, kMahmEntryCountAt, static_cast<std::uint32_t>(std::size(entries)));
    put(bytes, kMahmEntrySizeAt, static_cast<std::uint32_t>(kMahmEntryMinSize));
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        put(bytes, kMahmHeaderMinSize + i * kMahmEntryMinSize + kMahmValueAt, entries[i].value);
        put(bytes, kMahmHeaderMinSize + i * kMahmEntryMinSize + kMahmSourceIdAt, entries[i].source);
    }
    return bytes;
}

Bytes hwinfo() {
    struct Reading {
        std::string_view label;
        double value;
    };
    const Reading readings[] = {{"GPU Temperature", 70}, {"CPU Package", 61.23}, {"CPU Die (average)", 45}};
    Bytes bytes(kHwinfoHeaderMinSize + std::size(readings) * kHwinfoReadingMinSize);
    put(bytes, kHwinfoSignatureAt, kHwinfoSignature);
    put(bytes, kHwinfoFirstReadingAt, static_cast<std::uint32_t>(kHwinfoHeaderMinSize));
    put(bytes, kHwinfoReadingSizeAt, static_cast<std::uint32_t>(kHwinfoReadingMinSize));
    put(bytes, kHwinfoReadingCountAt, static_cast<std::uint32_t>(std::size(readings)));
    for (std::size_t i = 0; i < std::size(readings); ++i) {
        auto at = kHwinfoHeaderMinSize + i * kHwinfoReadingMinSize;
        put(bytes, at + kHwinfoTypeAt, kHwinfoTemperatureType);
        std::memcpy(bytes.data() + at + kHwinfoLabelAt, readings[i].label.data(), readings[i].label.size());
        put(bytes, at + kHwinfoValueAt, readings[i].value);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::filesystem::path folder = argv[1];
    write(folder / "rtss", rtss());
    write(folder / "afterburner", afterburner());
    write(folder / "hwinfo", hwinfo());
    return 0;
}
