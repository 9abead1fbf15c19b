// Writes well-formed inputs for the fuzz targets, so that they start from the deep paths instead of
// having to find a 5 KB RTSS entry or a complete share file by chance. The records come from the
// program's own writers and so follow every change of theirs.
// Usage: make_seeds FOLDER (writes FOLDER/TARGET/NAME)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/profile_store.hpp"
#include "core/engine/share_file.hpp"
#include "core/store/settings.hpp"
#include "core/store/themes.hpp"
#include "core/system/helper/admin_protocol.hpp"
#include "core/system/monitor/shm_parsers.hpp"

using namespace pelvaro::system;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T> void put(Bytes& bytes, std::uint64_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

void write(const std::filesystem::path& folder, const Bytes& bytes, std::string_view name = "seed") {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write(const std::filesystem::path& folder, std::string_view text, std::string_view name) {
    write(folder, Bytes(text.begin(), text.end()), name);
}

template <class T> T must(pelvaro::base::Result<T> result) {
    if (!result) {
        std::fprintf(stderr, "make_seeds: %s\n", pelvaro::base::format_core_error(result.error()).c_str());
        std::exit(1);
    }
    return std::move(*result);
}

// The default profiles alone, as stored and as shared, in one database in memory.
void profiles(const std::filesystem::path& folder) {
    auto db = must(pelvaro::store::open_database(":memory:"));
    if (!pelvaro::engine::seed_default_profiles(*db))
        std::exit(1);
    auto stored = must(pelvaro::engine::load_profiles(*db));
    for (std::size_t i = 0; i < stored.size(); ++i)
        write(folder / "profile", pelvaro::engine::profile_text(stored[i]), "default-" + std::to_string(i));
    write(folder / "json", pelvaro::engine::profile_text(stored[0]), "profile");
    write(folder / "share_file", must(pelvaro::engine::write_share_file(stored, true)), "defaults");
    write(folder / "share_file", must(pelvaro::engine::write_share_file({stored[0]}, false)), "one-without-look");
}

void records(const std::filesystem::path& folder) {
    auto settings = pelvaro::base::json::write_compact(pelvaro::store::write_json(pelvaro::store::default_settings()));
    write(folder / "settings", settings, "defaults");
    write(folder / "json", settings, "settings");

    pelvaro::store::Theme theme{.id = "", .name = "Nachtblau", .colors = {}};
    for (auto key : pelvaro::store::kThemeColorKeys)
        theme.colors[std::string(key)] = "#1A2B3C";
    write(folder / "theme_file", must(pelvaro::store::theme_file_text(theme)), "theme");
    write(folder / "theme_file", pelvaro::base::json::write_compact(pelvaro::store::write_json(theme)), "command");

    using pelvaro::base::json::Value;
    auto request =
        pelvaro::system::request_line({{"power.plan", Value("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c")},
                                       {"svc.search", Value::object({{"startType", 4}, {"state", "stopped"}})},
                                       {"gpu.hags", Value(nullptr)}});
    auto response = pelvaro::system::response_line({std::nullopt, "Zugriff verweigert", std::nullopt});
    write(folder / "admin_protocol", request, "request");
    write(folder / "admin_protocol", response, "response");
    write(folder / "json", request, "request");
    // the line reader takes the limit from the first two bytes
    write(folder / "admin_line", std::string("\xff\x0f") + request + "\n", "request");
    write(folder / "admin_line", std::string("\x10\x00") + response + "\nrest", "short-limit");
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
    profiles(folder);
    records(folder);
    return 0;
}
