#include "core/system/monitor/shared_memory_readers.hpp"

#include <algorithm>
#include <array>

#include "core/base/text.hpp"
#include "core/system/monitor/shm_parsers.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<platform::SharedView> open_memory(std::string_view name) {
    return platform::machine().shared_memory().open(name);
}

// A private copy of up to `length` bytes from `offset` on, as many as the memory holds now; none
// once the memory was removed or replaced. The parsers only ever see such copies.
std::optional<Bytes> read_bytes(const platform::SharedView& view, std::uint64_t offset, std::uint64_t length) {
    auto size = view.size();
    if (!size)
        return std::nullopt;
    Bytes bytes(offset < *size ? static_cast<std::size_t>(std::min(length, *size - offset)) : 0);
    bytes.resize(view.read(offset, bytes));
    return bytes;
}

// The header of a temperature memory, then as much of the memory as the table it describes reaches.
std::optional<Bytes> read_table(std::string_view name, std::uint64_t header_size, std::uint64_t (*extent)(ShmBytes)) {
    auto view = open_memory(name);
    if (!view)
        return std::nullopt;
    auto header = read_bytes(*view, 0, header_size);
    if (!header)
        return std::nullopt;
    return read_bytes(*view, 0, extent(*header));
}

// The process whose frames the overlay shows, 0 when none.
std::uint32_t overlay_target(const std::vector<ProcessEntry>& processes, const std::vector<std::string>& game_exes) {
    for (const auto& process : processes)
        for (const auto& exe : game_exes)
            if (base::ascii_equal_ignore_case(process.name, exe))
                return process.pid;
    auto& machine = platform::machine();
    std::uint32_t foreground = machine.program_windows().foreground_pid();
    if (foreground == machine.processes().current_pid())
        return 0; // our own window says nothing about a game
    return foreground;
}

} // namespace

bool rtss_running() {
    auto view = open_memory(kRtssMemoryName);
    auto signature = view ? read_bytes(*view, 0, 4) : std::nullopt;
    return signature && rtss_signature_matches(*signature);
}

std::optional<RtssReader> attach_rtss(std::uint32_t pid) {
    auto view = open_memory(kRtssMemoryName);
    auto size = view ? view->size() : std::nullopt;
    if (!size)
        return std::nullopt;
    auto header_bytes = read_bytes(*view, 0, kRtssHeaderSize);
    auto header = header_bytes ? read_rtss_header(*header_bytes) : std::nullopt;
    if (!header)
        return std::nullopt;
    auto entry = search_rtss_entries(header->first_entry, header->entry_size, header->entry_count, pid,
                                     [&](std::uint64_t at) -> std::optional<std::uint32_t> {
                                         std::array<std::uint8_t, 4> id{};
                                         if (at >= *size || view->read(at + kRtssPidAt, id) != id.size())
                                             return std::nullopt;
                                         return read_u32(id, 0);
                                     });
    auto entry_bytes = entry ? read_bytes(*view, *entry, kRtssEntryMinSize) : std::nullopt;
    auto position = entry_bytes ? rtss_entry_position(*entry_bytes, pid) : std::nullopt;
    if (!position)
        return std::nullopt;
    return RtssReader{std::move(view), *entry, pid, *position};
}

std::optional<std::vector<double>> poll_rtss_frames(RtssReader& reader) {
    // a copy of the entry alone on every poll: the memory may have shrunk or gone since the last one
    auto entry = read_bytes(*reader.view, reader.entry, kRtssEntryMinSize);
    if (!entry)
        return std::nullopt;
    return rtss_poll_entry(*entry, reader.pid, reader.last_position);
}

std::optional<FrameRateReading> read_overlay_fps(std::optional<RtssReader>& slot,
                                                 const std::vector<ProcessEntry>& processes,
                                                 const std::vector<std::string>& game_exes) {
    std::uint32_t target = overlay_target(processes, game_exes);
    if (target == 0)
        return std::nullopt;
    if (!slot || slot->pid != target) {
        // a failed attach keeps the old reader; the next call tries again
        if (auto reader = attach_rtss(target))
            slot = std::move(reader);
        return std::nullopt;
    }
    auto frames = poll_rtss_frames(*slot);
    if (!frames) {
        slot.reset();
        return std::nullopt;
    }
    double sum = 0;
    for (double frame : *frames)
        sum += frame;
    auto count = static_cast<double>(frames->size());
    if (frames->empty() || sum <= 0)
        return std::nullopt;
    return FrameRateReading{1000 * count / sum, sum / count};
}

std::optional<CpuTemperature> read_cpu_temperature() {
    if (auto bytes = read_table(kMahmMemoryName, kMahmHeaderMinSize, afterburner_extent))
        if (auto value = afterburner_cpu_temperature(*bytes))
            return CpuTemperature{*value, "MSI Afterburner"};
    if (auto bytes = read_table(kHwinfoMemoryName, kHwinfoHeaderMinSize, hwinfo_extent))
        if (auto value = hwinfo_cpu_temperature(*bytes))
            return CpuTemperature{*value, "HWiNFO"};
    return std::nullopt;
}

} // namespace pelvaro::system
