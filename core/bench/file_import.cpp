#include "core/bench/file_import.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <numeric>

#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/base/uuid.hpp"
#include "core/bench/frame_stats.hpp"
#include "core/bench/frame_table.hpp"

namespace pelvaro::bench {
namespace {

constexpr std::size_t kNameChars = 80;

std::unexpected<base::CoreError> fail_errno(int code) {
    return base::fail(base::io_error_from_errno(code));
}

base::CoreError too_large() {
    return base::message_error("Die Datei ist größer als 200 MB.");
}

Result<struct stat> file_status(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return fail_errno(errno);
    return status;
}

// A large buffer in 2 MiB pages where the system offers them: a fraction of the page faults for
// the same bytes. Only a hint; nothing depends on it.
void prefer_huge_pages(std::string& buffer) {
    constexpr std::uintptr_t kHuge = 2u << 20;
    auto begin = (reinterpret_cast<std::uintptr_t>(buffer.data()) + kHuge - 1) & ~(kHuge - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(buffer.data()) + buffer.size()) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The whole file in one buffer of about its size, filled by the reads directly: a capture of 200 MB
// is held once, not grown through copies.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t expected_size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail_errno(errno);
    std::string bytes;
    // one byte more shows at once whether the file grew since its size was read
    std::size_t capacity = expected_size + 1;
    std::size_t filled = 0;
    while (true) {
        if (filled == capacity)
            capacity = std::min<std::size_t>(capacity + capacity / 2 + 65'536, kImportLimitBytes + 1);
        if (bytes.size() != capacity) {
            bytes.resize_and_overwrite(capacity, [&](char*, std::size_t n) { return n; });
            prefer_huge_pages(bytes);
        }
        ssize_t n = ::read(fd, bytes.data() + filled, capacity - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return fail_errno(code);
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
        // a capture still being written may pass the limit after its size was read
        if (filled > kImportLimitBytes) {
            ::close(fd);
            return base::fail(too_large());
        }
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

// The first max_chars characters of well-formed UTF-8 text.
std::string first_chars(std::string text, std::size_t max_chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count == max_chars) {
            text.resize(i);
            break;
        }
        ++count;
    }
    return text;
}

std::uint64_t saturating_count(double value) {
    if (!(value > 0))
        return 0;
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::optional<double> times(std::optional<double> value, double factor) {
    if (!value)
        return std::nullopt;
    return *value * factor;
}

Result<void> read_siege_report(std::string_view text, Benchmark& benchmark) {
    auto fps = ini_number(text, "Fps");
    if (!fps)
        return base::fail(base::message_error("Die Datei ist kein Benchmarkbericht von Rainbow Six Siege."));
    benchmark.source = "siege";
    benchmark.game = "Rainbow Six Siege";
    benchmark.duration = ini_number(text, "RawFrameTimes").value_or(0);
    Stats& stats = benchmark.stats;
    if (auto frames = ini_number(text, "RawFrameCounts"))
        stats.frames = saturating_count(*frames);
    stats.avg_fps = *fps;
    stats.min_fps = ini_number(text, "LowestFps");
    stats.max_fps = ini_number(text, "HighestFps");
    stats.frametime_avg = 1000 / *fps;
    // the report gives seconds
    stats.longest = times(ini_number(text, "RawLargestFrameTime"), 1000);
    return {};
}

} // namespace

bool is_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII eight bytes at a time: a capture is almost nothing else
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        while (i < n && s[i] < 0x80)
            ++i;
        if (i == n)
            return true;
        const unsigned lead = s[i];
        auto continuation = [&](std::size_t at) { return at < n && (s[at] & 0xC0) == 0x80; };
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (i + 1 >= n)
                return false;
            const unsigned second = s[i + 1];
            // no overlong forms, no surrogates
            const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned high = lead == 0xED ? 0x9F : 0xBF;
            if (second < low || second > high || !continuation(i + 2))
                return false;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (i + 1 >= n)
                return false;
            const unsigned second = s[i + 1];
            // no overlong forms, nothing beyond U+10FFFF
            const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
            if (second < low || second > high || !continuation(i + 2) || !continuation(i + 3))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

Result<ImportedFile> import_benchmark_file(const std::filesystem::path& path) {
    const struct stat before = TRY(file_status(path));
    if (static_cast<std::uint64_t>(before.st_size) > kImportLimitBytes)
        return base::fail(too_large());

    std::string text = TRY(read_whole_file(path, static_cast<std::size_t>(before.st_size)));
    // Valid text, the usual case, is used as read; only broken bytes cost a second copy.
    if (!is_utf8(text))
        text = base::utf8_lossy(text);

    const std::string base_name = base::utf8_lossy(path.stem().native());
    const struct stat after = TRY(file_status(path));
    const base::WallTime written{std::chrono::duration_cast<base::WallTime::duration>(
        std::chrono::seconds(after.st_mtim.tv_sec) + std::chrono::nanoseconds(after.st_mtim.tv_nsec))};

    ImportedFile imported;
    Benchmark& benchmark = imported.benchmark;
    benchmark.id = base::new_uuid_v4();
    benchmark.name = first_chars(base_name, kNameChars);
    benchmark.created_at = base::format_rfc3339_local(written);

    std::string extension = path.extension().native();
    if (!extension.empty())
        extension.erase(0, 1);
    if (base::ascii_equal_ignore_case(extension, "ini")) {
        TRY(read_siege_report(text, benchmark));
        return imported;
    }

    FrameTable table = TRY(parse_frametime_csv(text));
    // the text is no longer needed; the statistics take a copy of the frames
    std::string().swap(text);
    benchmark.source = "csv";
    benchmark.game = std::move(table.application);
    benchmark.duration = std::accumulate(table.frames.begin(), table.frames.end(), 0.0) / 1000;
    benchmark.stats = TRY(frame_stats(table.frames));
    imported.frames = std::move(table.frames);
    return imported;
}

} // namespace pelvaro::bench
