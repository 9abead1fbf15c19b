#pragma once

// Parsers of the shared memories that RivaTuner Statistics Server, MSI Afterburner and HWiNFO
// publish. The other program may be of any version or write garbage, so every field is read only
// when it lies wholly inside the view, and every offset is computed in checked 64-bit arithmetic.
//
// This file is also built with clang for the fuzzers: the standard library only, nothing else of
// the project.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::system {

using ShmBytes = std::span<const std::uint8_t>;

// RivaTuner Statistics Server: "RTSSSharedMemoryV2".
inline constexpr std::string_view kRtssMemoryName = "RTSSSharedMemoryV2";
inline constexpr std::uint32_t kRtssSignature = 0x52545353; // "SSTR" in memory
inline constexpr std::uint32_t kRtssMinVersion = 0x00020005;
inline constexpr std::uint64_t kRtssSignatureAt = 0;
inline constexpr std::uint64_t kRtssVersionAt = 4;
inline constexpr std::uint64_t kRtssEntrySizeAt = 8;
inline constexpr std::uint64_t kRtssFirstEntryAt = 12;
inline constexpr std::uint64_t kRtssEntryCountAt = 16;
inline constexpr std::uint64_t kRtssHeaderSize = 20;
inline constexpr std::uint64_t kRtssMaxEntries = 1024;
// within an application entry
inline constexpr std::uint64_t kRtssPidAt = 0;
inline constexpr std::uint64_t kRtssRingAt = 924;
inline constexpr std::uint32_t kRtssRingLength = 1024;
inline constexpr std::uint64_t kRtssRingPositionAt = 5020;
inline constexpr std::uint64_t kRtssEntryMinSize = 5024;
// frame times outside 1..9,999,999 µs are noise
inline constexpr std::uint32_t kRtssMaxFrameMicros = 9'999'999;

// MSI Afterburner: "MAHMSharedMemory".
inline constexpr std::string_view kMahmMemoryName = "MAHMSharedMemory";
inline constexpr std::uint32_t kMahmSignature = 0x4D41484D; // "MHAM" in memory
inline constexpr std::uint64_t kMahmSignatureAt = 0;
inline constexpr std::uint64_t kMahmHeaderSizeAt = 8;
inline constexpr std::uint64_t kMahmEntryCountAt = 12;
inline constexpr std::uint64_t kMahmEntrySizeAt = 16;
inline constexpr std::uint64_t kMahmHeaderMinSize = 20;
inline constexpr std::uint64_t kMahmMaxEntries = 512;
// within an entry
inline constexpr std::uint64_t kMahmValueAt = 1300;    // f32
inline constexpr std::uint64_t kMahmSourceIdAt = 1320; // u32
inline constexpr std::uint64_t kMahmEntryMinSize = 1324;
inline constexpr std::uint32_t kMahmCpuTemperatureSource = 0x80;

// HWiNFO: "Global\HWiNFO_SENS_SM2", packed.
inline constexpr std::string_view kHwinfoMemoryName = "Global\\HWiNFO_SENS_SM2";
inline constexpr std::uint32_t kHwinfoSignature = 0x53695748; // "HWiS" in memory
inline constexpr std::uint64_t kHwinfoSignatureAt = 0;
inline constexpr std::uint64_t kHwinfoFirstReadingAt = 32;
inline constexpr std::uint64_t kHwinfoReadingSizeAt = 36;
inline constexpr std::uint64_t kHwinfoReadingCountAt = 40;
inline constexpr std::uint64_t kHwinfoHeaderMinSize = 44;
inline constexpr std::uint64_t kHwinfoMaxReadings = 4096;
// within a reading
inline constexpr std::uint64_t kHwinfoTypeAt = 0;
inline constexpr std::uint64_t kHwinfoLabelAt = 12;
inline constexpr std::uint64_t kHwinfoLabelSize = 128;
inline constexpr std::uint64_t kHwinfoValueAt = 284; // f64
inline constexpr std::uint64_t kHwinfoReadingMinSize = 292;
inline constexpr std::uint32_t kHwinfoTemperatureType = 1;
// the CPU temperature under its original labels, best first
inline constexpr std::string_view kHwinfoCpuLabels[] = {"CPU (Tctl/Tdie)", "CPU Package", "CPU Die (average)"};

// Little-endian fields, none when they do not lie wholly inside the view.
std::optional<std::uint32_t> read_u32(ShmBytes view, std::uint64_t offset);
std::optional<float> read_f32(ShmBytes view, std::uint64_t offset);
std::optional<double> read_f64(ShmBytes view, std::uint64_t offset);

// The bytes from `offset` up to the first NUL, at most `max_bytes`, never beyond the view, as UTF-8
// with each ill-formed subpart replaced by U+FFFD.
std::string read_fixed_text(ShmBytes view, std::uint64_t offset, std::uint64_t max_bytes);

// Where element `index` of a table starts, `size` bytes apart from `first` on; none when that
// cannot be represented.
std::optional<std::uint64_t> element_offset(std::uint64_t first, std::uint64_t index, std::uint64_t size);

// The view is long enough for the signature and carries the RTSS one.
bool rtss_signature_matches(ShmBytes view);

struct RtssHeader {
    std::uint32_t entry_size = 0;
    std::uint32_t first_entry = 0;
    std::uint32_t entry_count = 0;
};

// Signature, a version of 2.5 or later and the three entry fields.
std::optional<RtssHeader> read_rtss_header(ShmBytes view);

// The offset of the first of the first min(count, 1024) entries whose process id is `pid`.
std::optional<std::uint64_t> find_rtss_entry(ShmBytes view, std::uint64_t first_entry, std::uint64_t entry_size,
                                             std::uint64_t entry_count, std::uint32_t pid);

// The same search with the process id of the entry at an offset read by `pid_at` (none when it
// cannot be read): the table may be megabytes, so the reader takes the ids alone from the memory.
template <class PidAt>
std::optional<std::uint64_t> search_rtss_entries(std::uint64_t first_entry, std::uint64_t entry_size,
                                                 std::uint64_t entry_count, std::uint32_t pid, PidAt pid_at) {
    std::uint64_t searched = std::min(entry_count, kRtssMaxEntries);
    for (std::uint64_t i = 0; i < searched; ++i) {
        auto entry = element_offset(first_entry, i, entry_size);
        if (!entry)
            break; // every later entry lies further out
        if (pid_at(*entry) == pid)
            return *entry;
    }
    return std::nullopt;
}

// Where a process's entry lies and the ring position seen last.
struct RtssAttachment {
    std::uint64_t entry = 0;
    std::uint32_t last_position = 0;
};

std::optional<RtssAttachment> rtss_attach(ShmBytes view, std::uint32_t pid);

// The frame times (ms) written since the last poll, in ring order; none when the entry no longer
// belongs to `pid`. Moves the last position on.
std::optional<std::vector<double>> rtss_poll(ShmBytes view, std::uint32_t pid, RtssAttachment& attachment);

// The same two over the bytes of one application entry alone, as the reader copies them.
// The ring position, when the entry belongs to `pid` and is long enough.
std::optional<std::uint32_t> rtss_entry_position(ShmBytes entry, std::uint32_t pid);
std::optional<std::vector<double>> rtss_poll_entry(ShmBytes entry, std::uint32_t pid, std::uint32_t& last_position);

// The CPU temperature in °C rounded to one decimal, or none.
std::optional<double> afterburner_cpu_temperature(ShmBytes view);
std::optional<double> hwinfo_cpu_temperature(ShmBytes view);

// How many bytes from the start the temperature search can look at, judged from the first bytes of
// the memory (its header, if that long): the readers copy this much and no more. The largest number
// when the header describes a table beyond any size.
std::uint64_t afterburner_extent(ShmBytes header);
std::uint64_t hwinfo_extent(ShmBytes header);

} // namespace pelvaro::system
