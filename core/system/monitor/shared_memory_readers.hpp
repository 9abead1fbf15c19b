#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/system/processes/process_scan.hpp"
#include "pelvaro/platform/shared_memory.hpp"

namespace pelvaro::system {

// Attachment to the RivaTuner Statistics Server entry of one process. Owns its view: dropping or
// replacing the reader closes it.
struct RtssReader {
    std::unique_ptr<platform::SharedView> view;
    std::uint64_t entry = 0;
    std::uint32_t pid = 0;
    std::uint32_t last_position = 0;
};

// RTSS publishes its memory and it carries the RTSS signature.
bool rtss_running();
std::optional<RtssReader> attach_rtss(std::uint32_t pid);
// Frame times in milliseconds written since the last poll; none when the entry no longer belongs
// to the reader's process, or the memory has shrunk below it, was removed or published anew.
std::optional<std::vector<double>> poll_rtss_frames(RtssReader& reader);

struct FrameRateReading {
    double fps = 0;
    double frame_time_ms = 0; // mean
};

// The game's frame rate for the overlay: the first running game of `game_exes`, else the process of
// the foreground window. The slot keeps the attachment between calls; the first call after
// attaching gives none.
std::optional<FrameRateReading> read_overlay_fps(std::optional<RtssReader>& slot,
                                                 const std::vector<ProcessEntry>& processes,
                                                 const std::vector<std::string>& game_exes);

struct CpuTemperature {
    double value = 0;   // °C, one decimal
    std::string source; // "MSI Afterburner" or "HWiNFO"
};

// From MSI Afterburner, else from HWiNFO.
std::optional<CpuTemperature> read_cpu_temperature();

} // namespace pelvaro::system
