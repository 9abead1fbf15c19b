/*
 * Turns raw bytes published by RivaTuner Statistics Server, MSI Afterburner and HWiNFO into frame
 * times and CPU temperatures. Numeric fields go through read_le, which yields none instead of
 * reading past the view, and table positions go through element_offset, which yields none on
 * overflow. For frame times, rtss_attach finds a process's entry and notes the ring position, and
 * each later rtss_poll returns what was written after that position and moves it on. The two
 * temperature searches are stateless walks over a capped number of table elements. The two extent
 * functions apply the same caps to tell how many bytes such a walk can touch.
 */
#include "core/system/monitor/shm_parsers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace pelvaro::system {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The test subtracts from the maximum because a + b would already have wrapped by the time it
// could be compared.
std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    if (b > kMax - a)
        return std::nullopt;
    return a + b;
}

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    // The zero test comes first because it guards the division; with a equal to 0 the product is 0
    // for any b.
    if (a != 0 && b > kMax / a)
        return std::nullopt;
    return a * b;
}

// Written without offset + width, which could wrap for a huge offset and appear to fit. The first
// comparison has to come first, as it keeps the subtraction from going below zero.
bool inside(ShmBytes view, std::uint64_t offset, std::uint64_t width) {
    return offset <= view.size() && width <= view.size() - offset;
}

// A field relative to an element's start.
std::optional<std::uint64_t> field(std::uint64_t base, std::uint64_t at) {
    return checked_add(base, at);
}

// T has to be 4 or 8 bytes wide, since anything but 4 is assembled in 64 bits. Working byte by
// byte makes the result independent of the host's byte order and of the field's alignment: the
// bytes 53 53 54 52 give 0x52545353, the RTSS signature.
template <class T> std::optional<T> read_le(ShmBytes view, std::uint64_t offset) {
    if (!inside(view, offset, sizeof(T)))
        return std::nullopt;
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<Bits>(view[static_cast<std::size_t>(offset) + i]) << (8 * i);
    T value;
    // Copying the bits is the defined way to reinterpret an integer as a float or double; a
    // pointer cast would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Passes a failed offset calculation on as none, so callers can chain it with field() and test
// once.
std::optional<std::uint32_t> u32_at(ShmBytes view, std::optional<std::uint64_t> offset) {
    return offset ? read_u32(view, *offset) : std::nullopt;
}

// Sensors report nonsense when they are not wired up; only a CPU that could be running counts.
std::optional<double> plausible_temperature(double value) {
    // Phrased as a negated range so that NaN, which fails both comparisons, is rejected too. The
    // bounds themselves are excluded.
    if (!(value > 5 && value < 125))
        return std::nullopt;
    // Rounds to one decimal: 61.27 becomes 612.7, then 613, then 61.3.
    return std::round(value * 10) / 10;
}

// Replaces each maximal ill-formed subpart with U+FFFD, the way Unicode recommends.
std::string utf8_lossy(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    // Only a starting size: a replacement takes three bytes, so ill-formed input can make the
    // result longer than the input.
    out.reserve(count);
    std::size_t i = 0;
    while (i < count) {
        std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        int follow = 0;
        // The narrowed ranges below shut out overlong forms (after E0 and F0), surrogates (after
        // ED) and code points above U+10FFFF (after F4).
        std::uint8_t low = 0x80, high = 0xBF; // range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead == 0xE0) {
            follow = 2;
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            follow = 2;
        } else if (lead == 0xED) {
            follow = 2;
            high = 0x9F;
        } else if (lead == 0xF0) {
            follow = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            follow = 3;
        } else if (lead == 0xF4) {
            follow = 3;
            high = 0x8F;
        } else {
            // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each is
            // replaced on its own.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool complete = true;
        for (int k = 0; k < follow; ++k, ++j) {
            if (j >= count || bytes[j] < low || bytes[j] > high) {
                complete = false;
                break;
            }
            // Only the first continuation byte has a special range; the later ones take the full
            // 80 to BF.
            low = 0x80;
            high = 0xBF;
        }
        if (complete)
            out.append(reinterpret_cast<const char*>(bytes + i), j - i);
        else
            out += "\xEF\xBF\xBD";
        // After a failure j stands on the byte that did not fit, which is then examined again as a
        // possible lead. E2 82 41 thus gives one U+FFFD followed by "A".
        i = j;
    }
    return out;
}

// The end of the first `count` elements of a table when each is read up to `reach` bytes from its
// start; the largest number when that cannot be represented.
std::uint64_t table_extent(std::uint64_t first, std::uint64_t size, std::uint64_t count, std::uint64_t reach) {
    // Without this, count - 1 would wrap to the largest number.
    if (count == 0)
        return first;
    auto last = element_offset(first, count - 1, size);
    auto end = last ? checked_add(*last, reach) : std::nullopt;
    return end.value_or(kMax);
}

} // namespace

// A size of 0 puts every index at `first`, so a loop over a table must be bounded by its count and
// cannot rely on running out of the view.
std::optional<std::uint64_t> element_offset(std::uint64_t first, std::uint64_t index, std::uint64_t size) {
    auto step = checked_mul(index, size);
    if (!step)
        return std::nullopt;
    return checked_add(first, *step);
}

std::optional<std::uint32_t> read_u32(ShmBytes view, std::uint64_t offset) {
    return read_le<std::uint32_t>(view, offset);
}
std::optional<float> read_f32(ShmBytes view, std::uint64_t offset) {
    return read_le<float>(view, offset);
}
std::optional<double> read_f64(ShmBytes view, std::uint64_t offset) {
    return read_le<double>(view, offset);
}

std::string read_fixed_text(ShmBytes view, std::uint64_t offset, std::uint64_t max_bytes) {
    // Also keeps the pointer below within the buffer, and covers an empty view.
    if (offset >= view.size())
        return {};
    auto length = static_cast<std::size_t>(std::min<std::uint64_t>(view.size() - offset, max_bytes));
    const std::uint8_t* start = view.data() + offset;
    // A text that fills its whole field has no NUL; the clamped length then stands.
    const void* nul = std::memchr(start, 0, length);
    if (nul != nullptr)
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - start);
    return utf8_lossy(start, length);
}

bool rtss_signature_matches(ShmBytes view) {
    // An empty optional compares unequal to a value, so a view shorter than four bytes gives
    // false.
    return read_u32(view, kRtssSignatureAt) == kRtssSignature;
}

std::optional<RtssHeader> read_rtss_header(ShmBytes view) {
    if (!rtss_signature_matches(view))
        return std::nullopt;
    auto version = read_u32(view, kRtssVersionAt);
    // The major version sits in the upper 16 bits and the minor in the lower, so a plain numeric
    // comparison orders versions correctly.
    if (!version || *version < kRtssMinVersion)
        return std::nullopt;
    auto entry_size = read_u32(view, kRtssEntrySizeAt);
    auto first_entry = read_u32(view, kRtssFirstEntryAt);
    auto entry_count = read_u32(view, kRtssEntryCountAt);
    if (!entry_size || !first_entry || !entry_count)
        return std::nullopt;
    // The three numbers are passed on as found, even if zero or absurd; the search caps the count
    // and the field reads check the bounds.
    return RtssHeader{*entry_size, *first_entry, *entry_count};
}

std::optional<std::uint64_t> find_rtss_entry(ShmBytes view, std::uint64_t first_entry, std::uint64_t entry_size,
                                             std::uint64_t entry_count, std::uint32_t pid) {
    // An id beyond the view reads as none, which equals no pid, so the search simply goes on to
    // the next index.
    return search_rtss_entries(first_entry, entry_size, entry_count, pid,
                               [&](std::uint64_t entry) { return u32_at(view, field(entry, kRtssPidAt)); });
}

std::optional<RtssAttachment> rtss_attach(ShmBytes view, std::uint32_t pid) {
    auto header = read_rtss_header(view);
    if (!header)
        return std::nullopt;
    auto entry = find_rtss_entry(view, header->first_entry, header->entry_size, header->entry_count, pid);
    if (!entry)
        return std::nullopt;
    // The pid was just read at this offset, so it lies inside the view as subspan requires.
    // Starting from the current position means that frames already in the ring are not reported by
    // the first poll.
    auto position = rtss_entry_position(view.subspan(static_cast<std::size_t>(*entry)), pid);
    if (!position)
        return std::nullopt;
    return RtssAttachment{*entry, *position};
}

std::optional<std::vector<double>> rtss_poll(ShmBytes view, std::uint32_t pid, RtssAttachment& attachment) {
    // The view may be smaller than when the attachment was made, and subspan must not start beyond
    // its end. An offset equal to the size yields an empty entry, which the pid check then
    // rejects.
    if (attachment.entry > view.size())
        return std::nullopt;
    return rtss_poll_entry(view.subspan(static_cast<std::size_t>(attachment.entry)), pid, attachment.last_position);
}

// The minimum size covers the ring as well as the position: 1024 slots of 4 bytes from 924 end at
// 5020, where the position's own 4 bytes begin.
std::optional<std::uint32_t> rtss_entry_position(ShmBytes entry, std::uint32_t pid) {
    // the application ended or RTSS gave its slot to another one
    if (read_u32(entry, kRtssPidAt) != pid || entry.size() < kRtssEntryMinSize)
        return std::nullopt;
    return read_u32(entry, kRtssRingPositionAt);
}

std::optional<std::vector<double>> rtss_poll_entry(ShmBytes entry, std::uint32_t pid, std::uint32_t& last_position) {
    auto position = rtss_entry_position(entry, pid);
    if (!position)
        return std::nullopt;
    // Works as a modulo only while the ring length is a power of two.
    constexpr std::uint32_t mask = kRtssRingLength - 1;
    // Unsigned wrap-around makes this right across the end of the ring: from 1020 to 4 gives 8,
    // read from slots 1020 to 1023 and then 0 to 3. The difference is known only modulo 1024, so
    // polls must come before that many frames have been written.
    std::uint32_t fresh = (*position - last_position) & mask;
    std::vector<double> frames;
    frames.reserve(fresh);
    for (std::uint32_t k = 0; k < fresh; ++k) {
        std::uint32_t index = (last_position + k) & mask;
        auto micros = read_u32(entry, kRtssRingAt + 4 * std::uint64_t{index});
        // Noise is dropped but still counts as consumed, so the result can be shorter than `fresh`
        // or empty. A value of 16667 becomes 16.667 ms.
        if (micros && *micros >= 1 && *micros <= kRtssMaxFrameMicros)
            frames.push_back(*micros / 1000.0);
    }
    last_position = *position;
    return frames;
}

std::optional<double> afterburner_cpu_temperature(ShmBytes view) {
    // The size test lets the reads below be dereferenced unchecked: the last header field ends at
    // byte 20, the minimum size.
    if (view.size() < kMahmHeaderMinSize || read_u32(view, kMahmSignatureAt) != kMahmSignature)
        return std::nullopt;
    std::uint64_t header_size = *read_u32(view, kMahmHeaderSizeAt);
    std::uint64_t count = std::min<std::uint64_t>(*read_u32(view, kMahmEntryCountAt), kMahmMaxEntries);
    std::uint64_t entry_size = *read_u32(view, kMahmEntrySizeAt);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto entry = element_offset(header_size, i, entry_size);
        // Offsets do not decrease with the index, so once one entry fails to fit, no later one
        // can.
        if (!entry || !inside(view, *entry, kMahmEntryMinSize))
            break;
        if (u32_at(view, field(*entry, kMahmSourceIdAt)) != kMahmCpuTemperatureSource)
            continue;
        // A plain addition is enough here, because the whole entry was just shown to lie inside
        // the view.
        auto value = read_f32(view, *entry + kMahmValueAt);
        if (!value)
            continue;
        // an implausible reading of the right sensor is passed over; a later entry may be better
        if (auto temperature = plausible_temperature(*value))
            return temperature;
    }
    return std::nullopt;
}

std::optional<double> hwinfo_cpu_temperature(ShmBytes view) {
    // As with Afterburner, the minimum of 44 bytes covers the last header field, at 40, so the
    // dereferences below hold.
    if (view.size() < kHwinfoHeaderMinSize || read_u32(view, kHwinfoSignatureAt) != kHwinfoSignature)
        return std::nullopt;
    std::uint64_t first = *read_u32(view, kHwinfoFirstReadingAt);
    std::uint64_t reading_size = *read_u32(view, kHwinfoReadingSizeAt);
    std::uint64_t count = std::min<std::uint64_t>(*read_u32(view, kHwinfoReadingCountAt), kHwinfoMaxReadings);
    // Labels form the outer loop so that their preference outranks table order: a "CPU
    // (Tctl/Tdie)" at index 500 wins over a "CPU Package" at index 0.
    for (std::string_view label : kHwinfoCpuLabels) {
        for (std::uint64_t i = 0; i < count; ++i) {
            auto reading = element_offset(first, i, reading_size);
            // Only the 4-byte type has to fit at this point; label and value are checked against
            // the view when they are read.
            if (!reading || !inside(view, *reading, 4))
                return std::nullopt; // the table runs out of the view: no label will do better
            // Testing the type first spares decoding the label text of other kinds of reading.
            if (read_u32(view, *reading + kHwinfoTypeAt) != kHwinfoTemperatureType)
                continue;
            auto label_at = field(*reading, kHwinfoLabelAt);
            if (!label_at || read_fixed_text(view, *label_at, kHwinfoLabelSize) != label)
                continue;
            // the best sensor there is decides, even when it reads nonsense
            auto value_at = field(*reading, kHwinfoValueAt);
            auto value = value_at ? read_f64(view, *value_at) : std::nullopt;
            return value ? plausible_temperature(*value) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::uint64_t afterburner_extent(ShmBytes header) {
    auto first = read_u32(header, kMahmHeaderSizeAt);
    auto count = read_u32(header, kMahmEntryCountAt);
    auto size = read_u32(header, kMahmEntrySizeAt);
    if (!first || !count || !size)
        return kMahmHeaderMinSize;
    // The cap must be the one the search uses, or the copied bytes would not match what it walks.
    auto walked = std::min<std::uint64_t>(*count, kMahmMaxEntries);
    // The header is included even when the table claims to start inside it or has no entries.
    return std::max(kMahmHeaderMinSize, table_extent(*first, *size, walked, kMahmEntryMinSize));
}

std::uint64_t hwinfo_extent(ShmBytes header) {
    auto first = read_u32(header, kHwinfoFirstReadingAt);
    auto size = read_u32(header, kHwinfoReadingSizeAt);
    auto count = read_u32(header, kHwinfoReadingCountAt);
    if (!first || !size || !count)
        return kHwinfoHeaderMinSize;
    auto walked = std::min<std::uint64_t>(*count, kHwinfoMaxReadings);
    // The last reading counts with its 292 needed bytes and not its full size: two readings of 300
    // bytes from 44 on give 44 + 300 + 292 = 636.
    return std::max(kHwinfoHeaderMinSize, table_extent(*first, *size, walked, kHwinfoReadingMinSize));
}

} // namespace pelvaro::system
