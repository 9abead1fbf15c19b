#include "core/system/monitor/shared_memory_readers.hpp"

#include "core/base/text.hpp"
#include "core/system/monitor/shm_parsers.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

std::unique_ptr<platform::SharedView> open_memory(std::string_view name) {
    return platform::machine().shared_memory().open(name);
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
    return view && rtss_signature_matches(view->bytes());
}

std::optional<RtssReader> attach_rtss(std::uint32_t pid) {
    auto view = open_memory(kRtssMemoryName);
    if (!view)
        return std::nullopt;
    auto attachment = rtss_attach(view->bytes(), pid);
    if (!attachment)
        return std::nullopt;
    return RtssReader{std::move(view), attachment->entry, pid, attachment->last_position};
}

std::optional<std::vector<double>> poll_rtss_frames(RtssReader& reader) {
    // the view maps the live memory, so every poll parses it afresh
    RtssAttachment attachment{reader.entry, reader.last_position};
    auto frames = rtss_poll(reader.view->bytes(), reader.pid, attachment);
    reader.last_position = attachment.last_position;
    return frames;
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
    if (auto view = open_memory(kMahmMemoryName))
        if (auto value = afterburner_cpu_temperature(view->bytes()))
            return CpuTemperature{*value, "MSI Afterburner"};
    if (auto view = open_memory(kHwinfoMemoryName))
        if (auto value = hwinfo_cpu_temperature(view->bytes()))
            return CpuTemperature{*value, "HWiNFO"};
    return std::nullopt;
}

} // namespace pelvaro::system
