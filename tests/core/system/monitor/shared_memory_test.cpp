/*
 * Checks how frame times and CPU temperatures are taken from the shared memory of RTSS, MSI
 * Afterburner and HWiNFO. The first part feeds hand-built byte images, many of them cut short or
 * with absurd header fields, straight to the parsers. The middle part publishes such images as
 * POSIX shared memory and runs the readers on them, including the choice of the process whose
 * frames are shown. The last part lets a separate simulator program publish the memory, so that
 * attaching, polling, shrinking and removal happen across process borders.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "core/system/monitor/shared_memory_readers.hpp"
#include "core/system/monitor/shm_parsers.hpp"
#include "core/system/processes/process_scan.hpp"
#include "tests/support/fake_machine.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sim_fixture.hpp"

namespace pelvaro::system {
namespace {

using namespace std::chrono_literals;
using Image = std::vector<std::uint8_t>;

// The largest 32-bit value, put into header fields to send offsets far outside the image.
constexpr std::uint32_t kHuge = 0xFFFFFFFF;

// Copies bytes instead of writing through a typed pointer, because fields need not be aligned: the
// first HWiNFO value lies at 64 + 284 = 348, which is no multiple of 8. The offset is not checked,
// so the caller must keep the whole value inside the span.
template <class T> void put(std::span<std::uint8_t> bytes, std::uint64_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}
// Writes no terminator. The images start out filled with zeros, and that is what ends the text.
void put_text(std::span<std::uint8_t> bytes, std::uint64_t at, std::string_view text) {
    std::memcpy(bytes.data() + at, text.data(), text.size());
}
// A view into the image, not a copy, so the image must outlive it.
ShmBytes first_bytes(const Image& image, std::size_t count) {
    return ShmBytes(image).first(count);
}

// RTSS memory: entries one stride apart, not packed, so that the parsers must honour the header.
constexpr std::uint64_t kFirstEntry = 32;
// The fields used end at 5024, so each entry is followed by a gap. A parser with a fixed entry
// size would look for the second entry in the wrong place.
constexpr std::uint64_t kEntryStride = 6000;

// Also gives the image size: the offset of the entry after the last, for example 32 + 2 * 6000 =
// 12032 for two entries.
std::uint64_t rtss_entry(std::size_t index) {
    return kFirstEntry + index * kEntryStride;
}

// The header holds signature, version, entry size, first offset and count, four bytes each, so its
// first 20 bytes are needed. Each entry begins with its process id; a slot is told to be free or
// taken by that number alone.
Image rtss_image(const std::vector<std::uint32_t>& pids, std::uint32_t version = 0x00020005) {
    Image image(rtss_entry(pids.size()));
    put(image, 0, kRtssSignature);
    put(image, 4, version);
    put(image, 8, static_cast<std::uint32_t>(kEntryStride));
    put(image, 12, static_cast<std::uint32_t>(kFirstEntry));
    put(image, 16, static_cast<std::uint32_t>(pids.size()));
    for (std::size_t i = 0; i < pids.size(); ++i)
        put(image, rtss_entry(i), pids[i]);
    return image;
}

// Writes frame times into an entry's ring from `position` on, as RTSS does, and moves the position on.
std::uint32_t write_frames(std::span<std::uint8_t> bytes, std::uint64_t entry, std::uint32_t position,
                           const std::vector<std::uint32_t>& micros) {
    for (auto value : micros) {
        // The ring has 1024 slots of four bytes, from 924 up to 5020, where the position follows
        // directly.
        put(bytes, entry + 924 + 4 * std::uint64_t{position}, value);
        position = (position + 1) % 1024;
    }
    // The position names the slot to be written next. It is stored after the frame times, so a
    // reader that sees the new position finds the values in place.
    put(bytes, entry + 5020, position);
    return position;
}

TEST(RtssParser, AttachChecksHeaderVersionAndEntry) {
    struct Case {
        const char* what;
        std::function<void(Image&)> change;
        std::size_t view_size; // 0: the whole image
        std::optional<std::uint64_t> entry;
    };
    // The id sits in entries 1 and 2, and the first match has to win. The cut views lie on the
    // exact limits: 19 bytes lose the end of the count, and 5023 bytes of an entry lose the end of
    // its ring position. With entry size 0 each index leads back to entry 0, which belongs to
    // process 11, so nothing is found.
    const Case cases[] = {
        {"second entry", [](Image&) {}, 0, rtss_entry(1)},
        {"version 2.4 is too old", [](Image& m) { put(m, 4, std::uint32_t{0x00020004}); }, 0, std::nullopt},
        {"any later version", [](Image& m) { put(m, 4, std::uint32_t{0x00030000}); }, 0, rtss_entry(1)},
        {"another signature", [](Image& m) { put(m, 0, kMahmSignature); }, 0, std::nullopt},
        {"header cut before the count", [](Image&) {}, 19, std::nullopt},
        {"entry cut before its ring position ends", [](Image&) {}, rtss_entry(1) + 5023, std::nullopt},
        {"entry just long enough", [](Image&) {}, rtss_entry(1) + 5024, rtss_entry(1)},
        {"count 0", [](Image& m) { put(m, 16, std::uint32_t{0}); }, 0, std::nullopt},
        {"huge count stays inside", [](Image& m) { put(m, 16, kHuge); }, 0, rtss_entry(1)},
        {"huge first offset", [](Image& m) { put(m, 12, kHuge); }, 0, std::nullopt},
        {"huge entry size", [](Image& m) { put(m, 8, kHuge); }, 0, std::nullopt},
        {"entry size 0 finds the first entry only", [](Image& m) { put(m, 8, std::uint32_t{0}); }, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Built anew for each case, since the change damages the header.
        auto image = rtss_image({11, 4242, 4242});
        c.change(image);
        auto view = c.view_size == 0 ? ShmBytes(image) : first_bytes(image, c.view_size);
        auto attached = rtss_attach(view, 4242);
        EXPECT_EQ(attached ? std::optional(attached->entry) : std::nullopt, c.entry) << c.what;
    }
}

TEST(RtssParser, SearchesTheFirst1024EntriesOnly) {
    // pid 1 at entry 1023 is found, pid 2 at entry 1024 is not; the offsets come in 64 bits
    Image image(32 + 1025 * 8);
    // The count passed below is huge, so only the limit of 1024 entries can keep the search from
    // reaching the second id.
    put(image, 32 + 1023 * 8, std::uint32_t{1});
    put(image, 32 + 1024 * 8, std::uint32_t{2});
    EXPECT_EQ(find_rtss_entry(image, 32, 8, kHuge, 1), 32 + 1023 * 8);
    EXPECT_EQ(find_rtss_entry(image, 32, 8, kHuge, 2), std::nullopt);

    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Four bytes read at max - 3 would end at 2^64, which wraps to 0; a check that simply adds the
    // size would let this offset through.
    EXPECT_EQ(find_rtss_entry(image, max - 3, 1, max, 0), std::nullopt);
    // A step of this size leaves only the first entry within reach. The image is zero there, so
    // process id 0 matches at the start offset.
    EXPECT_EQ(find_rtss_entry(image, 0, max, max, 0), std::uint64_t{0});
    EXPECT_EQ(find_rtss_entry(image, 8, max, max, 0), std::uint64_t{8});
    // Steps of half the range give 0, max / 2 and max - 1; the next would pass 64 bits. The search
    // has to end with nothing instead of coming round into the image.
    EXPECT_EQ(find_rtss_entry(image, 0, max / 2, 1024, 2), std::nullopt);
}

TEST(RtssParser, PollGivesTheFramesWrittenSinceTheLastPoll) {
    auto image = rtss_image({4242});
    auto entry = rtss_entry(0);
    write_frames(image, entry, 0, std::vector<std::uint32_t>(5, 7000)); // before attaching: not ours
    auto attached = rtss_attach(image, 4242);
    ASSERT_TRUE(attached);
    // Attaching takes over the current ring position, which is what keeps older frames out of the
    // first poll.
    EXPECT_EQ(attached->last_position, 5u);
    // An empty list means that nothing new has come; an entry that is lost gives no list at all.
    // Callers treat the two differently.
    EXPECT_EQ(rtss_poll(image, 4242, *attached), std::vector<double>{});

    // 0 and 10 s or more are noise; 1 µs and just under 10 s are frames
    write_frames(image, entry, 5, {16667, 0, 10'000'000, kHuge, 9'999'999, 1});
    // Frame times are stored in microseconds and returned in milliseconds, so 16667 becomes
    // 16.667.
    EXPECT_EQ(rtss_poll(image, 4242, *attached), (std::vector<double>{16.667, 9999.999, 0.001}));
    // All six slots are used up, the three dropped ones included: 5 + 6 = 11. Noise is therefore
    // not looked at again.
    EXPECT_EQ(attached->last_position, 11u);
    EXPECT_EQ(rtss_poll(image, 4242, *attached), std::vector<double>{});
}

TEST(RtssParser, RingWrapsAround) {
    auto image = rtss_image({4242});
    auto entry = rtss_entry(0);
    // Three slots before the end of the ring, so that the five frames below cross it.
    put(image, entry + 5020, std::uint32_t{1021});
    auto attached = rtss_attach(image, 4242);
    ASSERT_TRUE(attached);
    // Fills slots 1021, 1022, 1023, 0 and 1 and leaves the position at 2. The poll has to return
    // them in the order of writing, not of their offsets.
    write_frames(image, entry, 1021, {1000, 2000, 3000, 4000, 5000});
    EXPECT_EQ(rtss_poll(image, 4242, *attached), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(attached->last_position, 2u);

    // a position counted past the ring's length is taken modulo its length
    put(image, entry + 924 + 4 * 2, std::uint32_t{6000});
    put(image, entry + 924 + 4 * 3, std::uint32_t{7000});
    // 1028 modulo 1024 is 4, so the poll reads slots 2 and 3 and nothing more.
    put(image, entry + 5020, std::uint32_t{1024 + 4});
    EXPECT_EQ(rtss_poll(image, 4242, *attached), (std::vector<double>{6, 7}));
}

TEST(RtssParser, PollEndsWhenTheEntryIsNoLongerTheProcesss) {
    auto image = rtss_image({4242});
    auto attached = rtss_attach(image, 4242);
    ASSERT_TRUE(attached);
    // The bounds are checked on each poll, not just on attaching, because the view may have become
    // shorter since.
    EXPECT_EQ(rtss_poll(first_bytes(image, rtss_entry(0) + 5023), 4242, *attached), std::nullopt) << "truncated";
    put(image, rtss_entry(0), std::uint32_t{77});
    EXPECT_EQ(rtss_poll(image, 4242, *attached), std::nullopt) << "slot reused";
    // An offset close to the 64-bit limit, where adding a field offset would wrap round to a small
    // number.
    auto far = RtssAttachment{std::numeric_limits<std::uint64_t>::max() - 2, 0};
    EXPECT_EQ(rtss_poll(image, 4242, far), std::nullopt);
}

TEST(ShmText, FixedTextStopsAtNulLimitAndViewEnd) {
    struct Case {
        std::string bytes;
        std::uint64_t offset;
        std::uint64_t max;
        std::string text;
    };
    // The first string is given its length, since the literal alone would end at the NUL. An
    // offset at or past the end gives an empty text, even at the 64-bit limit. Bytes that are no
    // valid UTF-8 become U+FFFD: a lead byte without its successor gives one and keeps the bracket
    // after it, a sequence cut after two bytes gives one, and an encoded surrogate gives one for
    // each of its three bytes.
    const Case cases[] = {
        {std::string("xxCPU\0junk", 10), 2, 128, "CPU"},
        {"xxCPU Package", 2, 3, "CPU"},
        {"xxCPU", 2, 128, "CPU"},
        {"xx", 2, 128, ""},
        {"xx", 3, 128, ""},
        {"xx", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(), ""},
        {"Temp \xC2\xB0"
         "C",
         0, 128, "Temp °C"},
        {"a\xC3("
         "b",
         0, 128, "a\xEF\xBF\xBD(b"},
        {"a\xE2\x82", 0, 128, "a\xEF\xBF\xBD"},                             // cut in the middle of a sequence
        {"a\xED\xA0\x80", 0, 128, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate is no text
    };
    for (const auto& c : cases) {
        // Copied into bytes of the exact length, with no terminator behind them, so the end of the
        // view is the only stop.
        Image image(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(read_fixed_text(image, c.offset, c.max), c.text) << c.bytes;
    }
}

// MSI Afterburner memory: a header of 32 bytes, entries of 1400.
constexpr std::uint64_t kMahmHeader = 32;
// The source id at 1320 ends at 1324, so the rest of an entry is filler that a cut view may lose.
constexpr std::uint64_t kMahmStride = 1400;

// Source 128 marks the CPU temperature in these tests; 1 stands for some other sensor.
struct MahmEntry {
    std::uint32_t source;
    float value;
};

// The header size is itself a field, at offset 8, and tells the parser where the entries begin.
// Count and entry size follow at 12 and 16.
Image mahm_image(const std::vector<MahmEntry>& entries) {
    Image image(kMahmHeader + entries.size() * kMahmStride);
    put(image, 0, kMahmSignature);
    put(image, 8, static_cast<std::uint32_t>(kMahmHeader));
    put(image, 12, static_cast<std::uint32_t>(entries.size()));
    put(image, 16, static_cast<std::uint32_t>(kMahmStride));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put(image, kMahmHeader + i * kMahmStride + 1300, entries[i].value);
        put(image, kMahmHeader + i * kMahmStride + 1320, entries[i].source);
    }
    return image;
}

TEST(CpuTemperatureRules, Afterburner) {
    struct Case {
        const char* what;
        std::vector<MahmEntry> entries;
        std::function<void(Image&)> change;
        std::size_t view_size; // 0: the whole image
        std::optional<double> value;
    };
    auto nothing = [](Image&) {};
    // A temperature must lie above 5 and below 125; both limits and a NaN are refused. An
    // implausible value is skipped and the search goes on, unlike with HWiNFO. Results are rounded
    // to a tenth: 55.46 becomes 55.5 and 60.04 becomes 60.0. In the row with the cut second entry,
    // 32 + 1400 + 1323 bytes are one short of its source id.
    const Case cases[] = {
        {"implausible 4.9 passed over", {{128, 4.9f}, {128, 55.46f}}, nothing, 0, 55.5},
        {"other sources ignored", {{1, 50}, {128, 60.04f}}, nothing, 0, 60.0},
        {"only implausible values", {{128, 125}, {128, 5}, {128, std::nanf("")}}, nothing, 0, std::nullopt},
        {"no CPU temperature", {{1, 50}}, nothing, 0, std::nullopt},
        {"another signature", {{128, 50}}, [](Image& m) { put(m, 0, kRtssSignature); }, 0, std::nullopt},
        {"header cut", {{128, 50}}, nothing, 19, std::nullopt},
        {"entry cut before its source id ends", {{128, 50}}, nothing, kMahmHeader + 1323, std::nullopt},
        {"entry just long enough", {{128, 50}}, nothing, kMahmHeader + 1324, 50.0},
        {"walk stops at the first cut entry",
         {{1, 50}, {128, 50}},
         nothing,
         kMahmHeader + kMahmStride + 1323,
         std::nullopt},
        {"huge count stays inside", {{128, 50}}, [](Image& m) { put(m, 12, kHuge); }, 0, 50.0},
        {"huge header size", {{128, 50}}, [](Image& m) { put(m, 8, kHuge); }, 0, std::nullopt},
        {"huge entry size", {{1, 50}, {128, 50}}, [](Image& m) { put(m, 16, kHuge); }, 0, std::nullopt},
        {"entry size 0 reads the first entry 512 times", {{128, 4}}, [](Image& m) { put(m, 16, 0u); }, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto image = mahm_image(c.entries);
        c.change(image);
        auto view = c.view_size == 0 ? ShmBytes(image) : first_bytes(image, c.view_size);
        EXPECT_EQ(afterburner_cpu_temperature(view), c.value) << c.what;
        // the reader copies only as far as the header says the table reaches
        auto reach = afterburner_extent(view.first(std::min<std::size_t>(view.size(), kMahmHeaderMinSize)));
        // The extent comes from header fields that may be absurd, so it is limited to the view.
        // The shorter copy must give the same answer in each row, the damaged ones included.
        EXPECT_EQ(afterburner_cpu_temperature(view.first(std::min<std::uint64_t>(view.size(), reach))), c.value)
            << c.what << ", read as far as the table reaches";
    }
}

// HWiNFO memory: a header of 64 bytes, readings of 300.
constexpr std::uint64_t kHwinfoHeader = 64;
// The value at 284 takes eight bytes, so 292 is the least a reading needs.
constexpr std::uint64_t kHwinfoStride = 300;

// Type 1 is a temperature and the default here. A row with another type checks that such readings
// are passed over even if the label fits.
struct Reading {
    std::string label;
    double value;
    std::uint32_t type = 1;
};

// First offset, reading size and count lie at 32, 36 and 40, so a header needs 44 bytes. Within a
// reading the type comes first, the label at 12 and the value at 284.
Image hwinfo_image(const std::vector<Reading>& readings) {
    Image image(kHwinfoHeader + readings.size() * kHwinfoStride);
    put(image, 0, kHwinfoSignature);
    put(image, 32, static_cast<std::uint32_t>(kHwinfoHeader));
    put(image, 36, static_cast<std::uint32_t>(kHwinfoStride));
    put(image, 40, static_cast<std::uint32_t>(readings.size()));
    for (std::size_t i = 0; i < readings.size(); ++i) {
        auto at = kHwinfoHeader + i * kHwinfoStride;
        put(image, at, readings[i].type);
        put_text(image, at + 12, readings[i].label);
        put(image, at + 284, readings[i].value);
    }
    return image;
}

TEST(CpuTemperatureRules, Hwinfo) {
    struct Case {
        const char* what;
        std::vector<Reading> readings;
        std::function<void(Image&)> change;
        std::size_t view_size; // 0: the whole image
        std::optional<double> value;
    };
    auto nothing = [](Image&) {};
    // Labels are tried in a fixed order: Tctl/Tdie, then the package, then the die average. The
    // order within the table does not matter. The first label found decides: if its value is
    // implausible, as with 130 or 3, no later label is tried. Rounding is to a tenth, so 44.96
    // becomes 45.0. In the row with the huge reading size the package is the second reading and so
    // lies outside the view.
    const Case cases[] = {
        {"package when there is no Tctl/Tdie", {{"GPU", 70}, {"CPU Package", 61.23}}, nothing, 0, 61.2},
        {"Tctl/Tdie first", {{"CPU Package", 50}, {"CPU (Tctl/Tdie)", 72.04}}, nothing, 0, 72.0},
        {"implausible Tctl/Tdie ends the search",
         {{"CPU Package", 50}, {"CPU (Tctl/Tdie)", 130}},
         nothing,
         0,
         std::nullopt},
        {"implausible package ends it too", {{"CPU Package", 3}, {"CPU Die (average)", 50}}, nothing, 0, std::nullopt},
        {"die average last", {{"CPU Die (average)", 44.96}}, nothing, 0, 45.0},
        {"only temperatures count", {{"CPU Package", 50, 2}, {"CPU Die (average)", 40}}, nothing, 0, 40.0},
        {"labels compared exactly", {{"CPU Package 2", 50}, {"cpu package", 50}}, nothing, 0, std::nullopt},
        {"another signature", {{"CPU Package", 50}}, [](Image& m) { put(m, 0, kMahmSignature); }, 0, std::nullopt},
        {"header cut", {{"CPU Package", 50}}, nothing, 43, std::nullopt},
        {"value cut", {{"CPU Package", 50}}, nothing, kHwinfoHeader + 291, std::nullopt},
        {"value just inside", {{"CPU Package", 50}}, nothing, kHwinfoHeader + 292, 50.0},
        // the walk for Tctl/Tdie runs out of the view before the package is ever looked for
        {"table running out of the view", {{"CPU Package", 50}}, [](Image& m) { put(m, 40, 2u); }, 0, std::nullopt},
        {"huge count", {{"CPU Package", 50}}, [](Image& m) { put(m, 40, kHuge); }, 0, std::nullopt},
        {"huge first offset", {{"CPU Package", 50}}, [](Image& m) { put(m, 32, kHuge); }, 0, std::nullopt},
        {"huge reading size", {{"GPU", 1}, {"CPU Package", 50}}, [](Image& m) { put(m, 36, kHuge); }, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto image = hwinfo_image(c.readings);
        c.change(image);
        auto view = c.view_size == 0 ? ShmBytes(image) : first_bytes(image, c.view_size);
        EXPECT_EQ(hwinfo_cpu_temperature(view), c.value) << c.what;
        // The header alone has to be enough to tell how far the table reaches, as the reader asks
        // before it copies the rest.
        auto reach = hwinfo_extent(view.first(std::min<std::size_t>(view.size(), kHwinfoHeaderMinSize)));
        EXPECT_EQ(hwinfo_cpu_temperature(view.first(std::min<std::uint64_t>(view.size(), reach))), c.value)
            << c.what << ", read as far as the table reaches";
    }
}

TEST(CpuTemperatureRules, ATableFarShorterThanItsMemoryIsReadAlone) {
    // the readers copy this much on every snapshot
    auto mahm = mahm_image({{1, 50}, {128, 61}});
    auto mahm_table = mahm.size();
    // Eight mebibytes of memory for a table of 32 + 2 * 1400 = 2832 bytes.
    mahm.resize(std::size_t{8} << 20);
    // May be less than the table, because the filler after the last field in use need not be
    // copied.
    EXPECT_LE(afterburner_extent(mahm), mahm_table);

    auto hwinfo = hwinfo_image({{"GPU", 70}, {"CPU Package", 61}});
    auto hwinfo_table = hwinfo.size();
    hwinfo.resize(std::size_t{8} << 20);
    EXPECT_LE(hwinfo_extent(hwinfo), hwinfo_table);
}

// A memory published under the machine's POSIX name for a Windows name, writable by the test and
// removed with it.
class Published {
public:
    // Creates the memory, sizes it, maps it and copies the image in. The mapping stays writable,
    // so a test can change the memory while a reader is attached. Failures throw, so a test does
    // not go on without its memory.
    Published(std::string_view windows_name, const Image& image)
        : name_(platform::machine().shared_memory().posix_name(windows_name)), size_(image.size()) {
        // Removes a leftover under this name first; O_EXCL below then makes sure that the memory
        // is a new one.
        shm_unlink(name_.c_str());
        int fd = shm_open(name_.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        // A new shared memory object has length 0 and must get its size before it is mapped and
        // written.
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size_)) != 0)
            throw std::runtime_error("cannot create " + name_);
        data_ = static_cast<std::uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        // The mapping stays valid without the descriptor.
        close(fd);
        // A failed mmap returns MAP_FAILED, not a null pointer.
        if (data_ == MAP_FAILED)
            throw std::runtime_error("cannot map " + name_);
        std::memcpy(data_, image.data(), size_);
    }
    // Taking the name away keeps later readers from finding the memory, so scopes in the tests
    // decide when a program counts as gone.
    ~Published() {
        munmap(data_, size_);
        shm_unlink(name_.c_str());
    }
    // A copy would unmap the same memory and remove the same name a second time.
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    std::span<std::uint8_t> bytes() { return {data_, size_}; }

private:
    std::string name_;
    std::size_t size_;
    std::uint8_t* data_ = nullptr;
};

class SharedMemorySim : public test::SimTest {
protected:
    // POSIX shared memory outlives the process that made it. The names are asked of the simulated
    // machine, so this has to come before the base class tears it down.
    void TearDown() override {
        // what another process published for this machine goes with the machine
        for (auto name : {kRtssMemoryName, kMahmMemoryName, kHwinfoMemoryName})
            shm_unlink(sim->shared_memory().posix_name(name).c_str());
        SimTest::TearDown();
    }
};

using RtssReaderTest = SharedMemorySim;

TEST_F(RtssReaderTest, WindowsNamesMapToOneNameOfThisMachine) {
    auto& memory = platform::machine().shared_memory();
    auto name = memory.posix_name("Global\\HWiNFO_SENS_SM2");
    // A POSIX name begins with a slash and should hold no other, and the backslash of the Windows
    // name becomes an underscore.
    EXPECT_TRUE(name.starts_with("/pelvaro-")) << name;
    EXPECT_TRUE(name.ends_with("-Global_HWiNFO_SENS_SM2")) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos);
    EXPECT_EQ(memory.posix_name("Global\\HWiNFO_SENS_SM2"), name);

    // A second machine in another folder. Different names keep tests that run at the same time out
    // of each other's memory.
    auto other = test::open_sim(dir / "other");
    EXPECT_NE(other->shared_memory().posix_name("Global\\HWiNFO_SENS_SM2"), name) << "machines never meet";
}

TEST_F(RtssReaderTest, RunningOnlyWithTheSignature) {
    EXPECT_FALSE(rtss_running());
    EXPECT_FALSE(attach_rtss(4242));
    {
        // Lives only in this block, so that its name is free again for the memory published next.
        Published wrong(kRtssMemoryName, mahm_image({}));
        EXPECT_FALSE(rtss_running());
    }
    Published memory(kRtssMemoryName, rtss_image({4242}, 0x00020004));
    EXPECT_TRUE(rtss_running()) << "an old version still runs";
    EXPECT_FALSE(attach_rtss(4242)) << "but is not read";
}

TEST_F(RtssReaderTest, SeesWhatTheWriterAddsAfterAttaching) {
    Published memory(kRtssMemoryName, rtss_image({11, 4242}));
    auto entry = rtss_entry(1);
    auto position = write_frames(memory.bytes(), entry, 0, {8000, 8000});
    // Attached after two frames were written, so reading starts at position 2 and those frames do
    // not appear.
    auto reader = attach_rtss(4242);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->entry, entry);
    EXPECT_EQ(reader->last_position, 2u);

    // Written through the test's own mapping. The poll must see it without attaching again, which
    // a copy taken on attaching would not allow.
    position = write_frames(memory.bytes(), entry, position, {16000, 17000});
    EXPECT_EQ(poll_rtss_frames(*reader), (std::vector<double>{16, 17}));
    write_frames(memory.bytes(), entry, position, {18000});
    EXPECT_EQ(poll_rtss_frames(*reader), std::vector<double>{18});
    // The process id is cleared, as if the slot were freed, and the reader has to give up instead
    // of returning old frames.
    put(memory.bytes(), entry, std::uint32_t{0});
    EXPECT_EQ(poll_rtss_frames(*reader), std::nullopt);
}

ProcessEntry process(std::uint32_t pid, std::string name) {
    return ProcessEntry{.pid = pid, .name = std::move(name)};
}

// The machine with a foreground window and an own process id of the test's choosing.
class OverlayFps : public SharedMemorySim {
protected:
    void SetUp() override {
        SharedMemorySim::SetUp();
        // Wraps the simulated machine and takes its place, so foreground window and own process id
        // can be set while shared memory still works under the same names.
        fake = std::make_shared<test::FakeMachine>(sim);
        platform::use_machine(fake);
    }
    // The slot is kept between calls, and the tests depend on that: one call attaches, a later one
    // delivers frames.
    std::optional<FrameRateReading> read(const std::vector<ProcessEntry>& processes) {
        return read_overlay_fps(slot, processes, {"RainbowSix.exe"});
    }

    std::shared_ptr<test::FakeMachine> fake;
    std::optional<RtssReader> slot;
};

TEST_F(OverlayFps, FirstCallAttachesThenFramesCome) {
    Published memory(kRtssMemoryName, rtss_image({31, 4242}));
    std::vector<ProcessEntry> processes{process(31, "chrome.exe"), process(4242, "rainbowsix.EXE")};
    fake->windows_fake.foreground = 31; // the game is found by name before the foreground window

    // Attaching takes the current position as its start, so the first call has no frames to
    // report.
    EXPECT_EQ(read(processes), std::nullopt);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->pid, 4242u);

    auto position = write_frames(memory.bytes(), rtss_entry(1), 0, {16000, 17000, 15000, 16000});
    auto reading = read(processes);
    ASSERT_TRUE(reading);
    // The four frame times add up to 64 ms, a mean of 16 ms, and 1000 / 16 is 62.5.
    EXPECT_DOUBLE_EQ(reading->fps, 62.5);
    EXPECT_DOUBLE_EQ(reading->frame_time_ms, 16.0);

    EXPECT_EQ(read(processes), std::nullopt) << "no new frames";
    write_frames(memory.bytes(), rtss_entry(1), position, {0, 10'000'000});
    // A poll without usable frames gives no reading, but it does not mean that the game has ended.
    EXPECT_EQ(read(processes), std::nullopt) << "only noise";
    EXPECT_TRUE(slot) << "both keep the reader";
}

TEST_F(OverlayFps, GameEndedEmptiesTheSlot) {
    Published memory(kRtssMemoryName, rtss_image({4242}));
    std::vector<ProcessEntry> processes{process(4242, "RainbowSix.exe")};
    read(processes);
    ASSERT_TRUE(slot);
    put(memory.bytes(), rtss_entry(0), std::uint32_t{5151}); // RTSS gave the entry to another program
    EXPECT_EQ(read(processes), std::nullopt);
    // Emptied, so that the next call looks for a process afresh.
    EXPECT_FALSE(slot);
}

TEST_F(OverlayFps, ForegroundWindowWithoutAGame) {
    Published memory(kRtssMemoryName, rtss_image({77, 88}));
    std::vector<ProcessEntry> processes{process(77, "notepad.exe")};
    // The program's own id is in the table as well, so only the rule against watching itself can
    // keep it out.
    fake->processes_fake.own_pid = 88;

    fake->windows_fake.foreground = 77;
    read(processes);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->pid, 77u);

    // 0 stands for no foreground window, 88 for the program's own.
    for (std::uint32_t nobody : {0u, 88u}) {
        fake->windows_fake.foreground = nobody;
        EXPECT_EQ(read(processes), std::nullopt);
        EXPECT_EQ(slot->pid, 77u) << "without a target the slot stays as it is";
    }
}

TEST_F(OverlayFps, ProcessNotHookedIsTriedAgainAndReplacesTheOldReader) {
    Published memory(kRtssMemoryName, rtss_image({77, 0}));
    fake->windows_fake.foreground = 77;
    // With an empty process list there is no game to find, and the foreground process is taken
    // although the list does not name it.
    read({});
    ASSERT_TRUE(slot);

    // the game is running but RTSS has not hooked it yet
    std::vector<ProcessEntry> processes{process(4242, "RainbowSix.exe")};
    EXPECT_EQ(read(processes), std::nullopt);
    EXPECT_EQ(slot->pid, 77u) << "a failed attach keeps the old reader";

    // Now the game has an entry. The next call attaches to it in place of the old process and, as
    // with a first attach, returns nothing yet.
    put(memory.bytes(), rtss_entry(1), std::uint32_t{4242});
    EXPECT_EQ(read(processes), std::nullopt);
    EXPECT_EQ(slot->pid, 4242u);
    write_frames(memory.bytes(), rtss_entry(1), 0, {10000});
    // 10000 microseconds are 10 ms, hence 100 frames a second. The fallback makes a missing
    // reading fail the comparison instead of reading an empty optional.
    EXPECT_DOUBLE_EQ(read(processes).value_or(FrameRateReading{}).fps, 100);
}

using CpuTemperatureReader = SharedMemorySim;

TEST_F(CpuTemperatureReader, AfterburnerFirstThenHwinfo) {
    EXPECT_FALSE(read_cpu_temperature());

    // Stays published through the whole test, so the source below depends only on what Afterburner
    // offers.
    Published hwinfo(kHwinfoMemoryName, hwinfo_image({{"CPU Package", 61.23}}));
    auto temperature = read_cpu_temperature();
    ASSERT_TRUE(temperature);
    EXPECT_EQ(temperature->value, 61.2);
    EXPECT_EQ(temperature->source, "HWiNFO");

    {
        Published afterburner(kMahmMemoryName, mahm_image({{128, 55.46f}}));
        temperature = read_cpu_temperature();
        ASSERT_TRUE(temperature);
        EXPECT_EQ(temperature->value, 55.5);
        EXPECT_EQ(temperature->source, "MSI Afterburner");
    }
    // Afterburner is there, but its 4.9 is implausible: the reader must go on to HWiNFO rather
    // than stop at the first program found.
    Published useless(kMahmMemoryName, mahm_image({{128, 4.9f}}));
    EXPECT_EQ(read_cpu_temperature().value_or(CpuTemperature{}).source, "HWiNFO");
}

// A program running in the background until the test ends it.
class Background {
public:
    explicit Background(std::vector<std::string> args) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Discards the standard output; the error output still reaches the test log.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // The pointers lead into args, which lives until the constructor ends and so outlasts the
        // spawn. The list needs a null pointer at its end.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn reports failure by its return value. The id 0 then marks that there is
        // nothing to stop.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ != 0)
            stop(SIGKILL);
    }
    // The exit code after the signal.
    int stop(int signal = SIGTERM) {
        // Needs a started process: with the id 0, kill would signal the whole process group, the
        // test included.
        kill(pid_, signal);
        int status = 0;
        // Waiting collects the child, so its mappings are gone when stop returns. A child ended by
        // the signal itself has no exit code and gives -1.
        waitpid(pid_, &status, 0);
        // Keeps the destructor from signalling an id that may belong to another process by then.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool started() const { return pid_ != 0; }

private:
    pid_t pid_ = 0;
};

// Waits for a condition that another process brings about; a generous bound only against hanging.
bool eventually(const std::function<bool()>& condition) {
    // At least ten seconds in all, 1000 pauses of 10 ms. The condition runs again on each round,
    // so it may attach or poll as a side effect.
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class ShmPublishedByVoktSim : public SharedMemorySim {
protected:
    void TearDown() override {
        for (const auto& p : platform::machine().processes().list())
            if (p.path == "C:\\Games\\Spiel.exe")
                kill(static_cast<pid_t>(p.pid), SIGKILL);
        SharedMemorySim::TearDown();
    }
    // Puts the program and the folder of this test's machine in front. The folder decides the
    // shared memory names, so the tool publishes where the readers look.
    std::vector<std::string> tool_args(std::vector<std::string> args) {
        args.insert(args.begin(), {VOKT_SIM_PATH, "--dir", (dir / "sim").string()});
        return args;
    }
    // Runs the tool to its end. What it published stays, because the memory remains until its name
    // is removed.
    test::ProgramRun tool(std::vector<std::string> args) {
        auto all = tool_args(std::move(args));
        return test::run_program(all[0], {all.begin() + 1, all.end()});
    }
};

TEST_F(ShmPublishedByVoktSim, Temperatures) {
    // The implausible Tctl/Tdie value blocks the plausible package, as in the parser rules.
    ASSERT_EQ(tool({"hwinfo", "CPU (Tctl/Tdie)=130", "CPU Package=50"}).exit_code, 0);
    EXPECT_FALSE(read_cpu_temperature());
    // Publishes over the memory of the previous call, which the reader has to pick up without any
    // restart.
    ASSERT_EQ(tool({"hwinfo", "GPU=70", "CPU Package=61.23"}).exit_code, 0);
    auto temperature = read_cpu_temperature();
    ASSERT_TRUE(temperature);
    EXPECT_EQ(temperature->value, 61.2);
    EXPECT_EQ(temperature->source, "HWiNFO");

    // HWiNFO's memory is still there, so this also checks that Afterburner goes first.
    ASSERT_EQ(tool({"afterburner", "55.46"}).exit_code, 0);
    temperature = read_cpu_temperature();
    ASSERT_TRUE(temperature);
    EXPECT_EQ(temperature->value, 55.5);
    EXPECT_EQ(temperature->source, "MSI Afterburner");

    ASSERT_EQ(tool({"shm", "remove"}).exit_code, 0);
    EXPECT_FALSE(read_cpu_temperature());
}

TEST_F(ShmPublishedByVoktSim, FramesOfAGameStartedByTheTool) {
    // a game name of this test alone: other tests run at the same time and look for games by name
    auto started = tool({"game", "start", "ShmSpiel.exe"});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    // The tool prints the process id of the game; the conversion stops at the line end.
    auto pid = std::stoul(started.out);

    // Runs in the background, since it has to keep writing frames while the test reads.
    Background rtss(tool_args({"rtss", std::to_string(pid), "200"}));
    ASSERT_TRUE(rtss.started());
    auto scanner = new_process_scanner();
    std::optional<RtssReader> slot;
    std::optional<FrameRateReading> reading;
    // Several rounds are needed: the tool must publish first, then one call attaches, and only a
    // later one can find new frames.
    ASSERT_TRUE(eventually([&] {
        reading = read_overlay_fps(slot, scan_processes(scanner), {"SHMSPIEL.exe"});
        return reading.has_value();
    }));
    EXPECT_EQ(slot->pid, pid);
    // 200 frames a second are 5000 microseconds each, a whole number, so the mean comes out as
    // exactly 5 ms.
    EXPECT_DOUBLE_EQ(reading->fps, 200);
    EXPECT_DOUBLE_EQ(reading->frame_time_ms, 5);

    EXPECT_EQ(tool({"game", "stop", "ShmSpiel.exe"}).exit_code, 0);
    // The process may still be listed for a moment after the stop command returns.
    EXPECT_TRUE(eventually([&] {
        auto running = scan_processes(scanner);
        return std::none_of(running.begin(), running.end(), [&](const ProcessEntry& p) { return p.pid == pid; });
    }));
    EXPECT_EQ(tool({"game", "stop", "ShmSpiel.exe"}).exit_code, 1) << "no longer running";

    EXPECT_FALSE(rtss_running()) << "the entry goes with the game";
    // The child has not been collected yet, so its id is still valid and its exit code can be
    // fetched even if it ended together with the game.
    EXPECT_EQ(rtss.stop(), 0);
}

TEST_F(ShmPublishedByVoktSim, AShrunkMemoryGivesNoValueAndOnePublishedAnewIsReadAgain) {
    auto name = platform::machine().shared_memory().posix_name(kRtssMemoryName);
    // Waits for a poll with at least one frame; an empty list, or none at all, counts as not yet.
    auto frames_come = [](RtssReader& reader) {
        return eventually([&] {
            auto frames = poll_rtss_frames(reader);
            return frames && !frames->empty();
        });
    };
    std::optional<RtssReader> reader;
    {
        Background rtss(tool_args({"rtss", "4242", "200"}));
        // The tool needs a moment to publish its memory, so attaching is tried until it works.
        ASSERT_TRUE(eventually([&] { return (reader = attach_rtss(4242)).has_value(); }));
        ASSERT_TRUE(frames_come(*reader));

        // killed, so that its memory stays as it was: a writer still running would fault on its own
        // mapping once the memory shrinks
        rtss.stop(SIGKILL);
        int fd = shm_open(name.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 100), 0); // the header stays, the entry goes
        // The reader was attached to the longer memory. It has to check the size again on each
        // poll, since touching a mapped page past the new end raises SIGBUS.
        EXPECT_EQ(poll_rtss_frames(*reader), std::nullopt);
        EXPECT_FALSE(attach_rtss(4242));
        EXPECT_TRUE(rtss_running());
        // Now the signature is gone as well, and RTSS no longer counts as running.
        ASSERT_EQ(ftruncate(fd, 0), 0);
        close(fd);
        EXPECT_EQ(poll_rtss_frames(*reader), std::nullopt);
        EXPECT_FALSE(rtss_running());
    }

    // RTSS started again publishes a new memory under the same name
    Background rtss(tool_args({"rtss", "4242", "200"}));
    std::optional<RtssReader> again;
    ASSERT_TRUE(eventually([&] { return (again = attach_rtss(4242)).has_value(); }));
    EXPECT_TRUE(frames_come(*again));
    // A reader stays with the memory it was attached to; it does not move over to the new one by
    // name.
    EXPECT_EQ(poll_rtss_frames(*reader), std::nullopt) << "the old reader sees the old memory no more";

    // Ended by SIGTERM, the tool shuts down in order with exit code 0 and takes its memory away,
    // unlike the killed one above.
    EXPECT_EQ(rtss.stop(), 0);
    EXPECT_EQ(poll_rtss_frames(*again), std::nullopt) << "nor a removed one";
}

TEST_F(ShmPublishedByVoktSim, BadArguments) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The limits are tested at their edge: 0 frames is just below the range, and a label of 128
    // bytes is one over the limit. A program name must end in .exe and must not contain a path.
    const Case cases[] = {
        {{"rtss", "0", "60"}, "Die Prozess-ID 0 gibt es nicht."},
        {{"rtss", "12", "0"}, "Die Bildrate liegt zwischen 1 und 10000."},
        {{"rtss", "12", "60", "-1"}, "Die Sekunden müssen über 0 liegen."},
        {{"rtss", "12"}, "Es fehlt eine Bildrate."},
        {{"afterburner", "warm"}, "„warm“ ist keine gültige Zahl für die Temperatur."},
        {{"hwinfo"}, "Es fehlt LABEL=WERT."},
        {{"hwinfo", "CPU Package"}, "„CPU Package“ ist nicht LABEL=WERT."},
        {{"hwinfo", std::string(128, 'x') + "=1"}, "ist länger als 127 Bytes."},
        {{"shm", "clear"}, "Erwartet: shm remove."},
        {{"game", "start", "Spiel"}, "„Spiel“ ist kein Programmname wie Spiel.exe."},
        {{"game", "start", "..\\Spiel.exe"}, "ist kein Programmname"},
        {{"game", "pause", "Spiel.exe"}, "Unbekannter game-Befehl „pause“."},
    };
    for (const auto& c : cases) {
        auto run = tool(c.args);
        // Wrong usage gives 2, apart from the 1 that a valid command returns when it fails, such
        // as stopping a game that is not running.
        EXPECT_EQ(run.exit_code, 2) << c.args[0] << ": " << run.err;
        // Searched for within the output, since some rows hold only the fixed part of a message.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace pelvaro::system
