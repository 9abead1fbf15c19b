// The import of a frame-time table at the size limit, driven by scripts/bench-csv-import:
//
//   csv_import_bench make FILE      writes a PresentMon capture of just under 200 MiB
//   csv_import_bench import FILE N  imports it N times; prints the best time, the frames and the
//                                   peak resident memory of the process
//
// The capture has the current column layout (FrameTime beside many others, "NA" where PresentMon
// has nothing), three programs, several swap chains and a few bad rows.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/base/file_bytes.hpp"
#include "core/bench/file_import.hpp"

using namespace pelvaro;

namespace {

constexpr std::string_view kHeader =
    "Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,AllowsTearing,PresentMode,"
    "FrameType,CPUStartTime,FrameTime,CPUBusy,CPUWait,GPULatency,GPUTime,GPUBusy,GPUWait,VideoBusy,DisplayLatency,"
    "DisplayedTime,AnimationError,AnimationTime,MsFlipDelay,AllInputToPhotonLatency,ClickToPhotonLatency\n";

struct Program {
    const char* name;
    unsigned pid;
    const char* chain;
    const char* mode;
    double frame; // typical frame time, ms
};

// The game presents on two swap chains, its launcher and an overlay beside it.
constexpr Program kPrograms[] = {
    {"Cyberpunk2077.exe", 9020, "0x00000188D2A41B10", "Hardware: Independent Flip", 8.3},
    {"Cyberpunk2077.exe", 9020, "0x00000188D2A7C390", "Composed: Flip", 16.7},
    {"Discord.exe", 11236, "0x0000019C40A2D5F0", "Composed: Flip", 33.3},
    {"Discord.exe", 11236, "0x0000019C40B81230", "Composed: Flip", 16.7},
    {"steamwebhelper.exe", 6610, "0x000002B9F1C3A0E0", "Composed: Copy with GPU GDI", 16.7},
};

int make(const char* path) {
    std::string out;
    out.reserve(bench::kImportLimitBytes);
    out += kHeader;
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    double clock = 1000;
    std::uint64_t row = 0;
    // leave room for the longest row
    while (out.size() + 400 < bench::kImportLimitBytes) {
        ++row;
        double pick = next();
        const Program& p = kPrograms[pick < 0.70 ? 0 : pick < 0.74 ? 1 : pick < 0.90 ? 2 : pick < 0.95 ? 3 : 4];
        double frame = p.frame * (0.85 + 0.3 * next()) + (next() < 0.002 ? 40 * next() : 0);
        clock += frame / 4;
        std::string frame_text = fmt::format("{:.4f}", frame);
        // a few bad rows: nothing measured, nonsense, a row cut short
        if (row % 100'003 == 0)
            frame_text = "NA";
        else if (row % 250'007 == 0)
            frame_text = "0.0000";
        else if (row % 400'009 == 0)
            frame_text = "-3.2500";
        if (row % 333'331 == 0) {
            fmt::format_to(std::back_inserter(out), "{},{},{},DXGI,1\n", p.name, p.pid, p.chain);
            continue;
        }
        bool displayed = next() > 0.01;
        fmt::format_to(std::back_inserter(out),
                       "{},{},{},DXGI,0,0,1,{},Application,{:.4f},{},{:.4f},{:.4f},{:.4f},{:.4f},{:.4f},0.0000,0.0000,",
                       p.name, p.pid, p.chain, p.mode, clock, frame_text, frame * 0.6, frame * 0.4, 1.2 * next(),
                       frame * 0.7, frame * 0.7);
        if (displayed)
            fmt::format_to(std::back_inserter(out), "{:.4f},{:.4f},{:.4f},{:.4f},NA,NA,NA\n", frame * 1.3 + 2, frame,
                           0.01 * next(), clock + 0.02);
        else
            out += "NA,NA,NA,NA,NA,NA,NA\n";
    }
    if (auto written = base::write_file_bytes(path, out); !written) {
        std::fprintf(stderr, "%s\n", base::format_core_error(written.error()).c_str());
        return 1;
    }
    return 0;
}

int import(const char* path, int runs) {
    double best = 1e9;
    std::size_t frames = 0;
    bench::Stats stats;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto imported = bench::import_benchmark_file(path);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!imported) {
            std::fprintf(stderr, "%s\n", base::format_core_error(imported.error()).c_str());
            return 1;
        }
        frames = imported->frames.size();
        stats = imported->benchmark.stats;
        best = std::min(best, seconds);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"seconds\": %.6f, \"frames\": %zu, \"peak_rss_bytes\": %ld, \"stats\": %s}\n", best, frames,
                usage.ru_maxrss * 1024L, base::json::write_compact(bench::write_json(stats)).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 3)
        return make(argv[2]);
    if (mode == "import" && argc == 4)
        return import(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: csv_import_bench make FILE | import FILE RUNS\n");
    return 2;
}
