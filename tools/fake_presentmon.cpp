// A stand-in for PresentMon_x64.exe of the simulated machine, put in place by
// "vokt-sim presentmon install". Started elevated with PresentMon's parameters, it waits the delay,
// captures the named process for the timed seconds into a CSV table of the current PresentMon
// columns and ends. The frames are those of the process's RTSS entry ("vokt-sim rtss"), else a
// steady 100 fps (10 ms); none once the process or its entry is gone. What it does otherwise (no
// file, no valid rows, running on, writing at once) the machine says.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"
#include "core/system/monitor/shm_parsers.hpp"
#include "pelvaro/platform/machine.hpp"
#include "pelvaro/sim/sim_machine.hpp"

namespace {

using namespace std::chrono_literals;
using pelvaro::platform::sim::PresentMonBehaviour;
using Clock = std::chrono::steady_clock;

// Used when there is no RTSS entry, and in an instant run also when the entry shows no usable
// frame.
constexpr double kSteadyFrameMs = 10.0;
// The longest single sleep, and so about the longest time a stop request goes unnoticed.
constexpr auto kStep = 50ms;

// A signal handler may portably write only a few kinds of objects, this type among them; volatile
// makes the loops read it anew.
volatile sig_atomic_t stop_requested = 0;

extern "C" void request_stop(int) {
    stop_requested = 1;
}

struct Parameters {
    std::string process_name;
    std::string output_file;
    unsigned delay = 0;
    unsigned timed = 0;
};

// At most six digits, so the largest value is 999999 and stoul cannot throw. The digit check also
// refuses "-1", "+5" and " 5", which stoul alone would accept.
std::optional<unsigned> parse_seconds(std::string_view text) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return static_cast<unsigned>(std::stoul(std::string(text)));
}

// PresentMon's own switches; one it does not know is an error, as with the real program.
std::optional<Parameters> parse_parameters(int argc, char** argv) {
    Parameters p;
    // Kept apart from p.timed because 0 is a valid number of seconds and could not be told from a
    // missing switch.
    bool timed = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Moves i past the value, so the loop does not read it as a switch. The next argument is
        // taken as it is, even when it starts with "--".
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "--process_name" || arg == "--output_file" || arg == "--session_name" || arg == "--delay" ||
            arg == "--timed") {
            auto v = value();
            if (!v) {
                fmt::print(stderr, "PresentMon: {} braucht einen Wert.\n", arg);
                return std::nullopt;
            }
            // A session name is accepted with its value but not kept, as nothing here depends on
            // it.
            if (arg == "--process_name")
                p.process_name = *v;
            else if (arg == "--output_file")
                p.output_file = *v;
            else if (arg == "--delay" || arg == "--timed") {
                auto seconds = parse_seconds(*v);
                if (!seconds) {
                    fmt::print(stderr, "PresentMon: „{}“ ist keine Sekundenzahl für {}.\n", *v, arg);
                    return std::nullopt;
                }
                (arg == "--delay" ? p.delay : p.timed) = *seconds;
                timed = timed || arg == "--timed";
            }
        } else if (arg == "--terminate_after_timed" || arg == "--no_console_stats" ||
                   arg == "--stop_existing_session") {
        } else {
            fmt::print(stderr, "PresentMon: unbekannter Schalter „{}“.\n", arg);
            return std::nullopt;
        }
    }
    if (p.process_name.empty() || p.output_file.empty() || !timed) {
        fmt::print(stderr, "PresentMon: --process_name, --output_file und --timed werden gebraucht.\n");
        return std::nullopt;
    }
    return p;
}

// Sleeps until `until` or a stop request; false on the stop.
bool wait_until(Clock::time_point until) {
    // The time may pass between the check and the subtraction; the sleep is then zero or negative
    // and returns at once.
    while (!stop_requested && Clock::now() < until)
        std::this_thread::sleep_for(std::min<Clock::duration>(kStep, until - Clock::now()));
    return !stop_requested;
}

// Takes the first process in list order whose name matches without regard to ASCII case, and
// returns a copy that stays valid after the list is gone.
std::optional<pelvaro::platform::ProcessInfo> find_process(std::string_view name) {
    for (auto& process : pelvaro::platform::machine().processes().list())
        if (pelvaro::base::ascii_equal_ignore_case(process.name, name))
            return process;
    return std::nullopt;
}

// Asks by process id and not by name, so a game started again under the same name does not
// continue the old capture.
bool still_runs(std::uint32_t pid) {
    for (const auto& process : pelvaro::platform::machine().processes().list())
        if (process.pid == pid)
            return true;
    return false;
}

// The frame time RTSS wrote last for the reader's process, in milliseconds; none when it shows none.
std::optional<double> latest_rtss_frame(const pelvaro::system::RtssReader& reader) {
    using namespace pelvaro::system;
    // last_position is the slot written next, so the newest frame lies one before it. Adding the
    // ring length first keeps the unsigned value from going below zero: position 0 gives the last
    // slot.
    std::uint32_t index = (reader.last_position + kRtssRingLength - 1) % kRtssRingLength;
    std::uint8_t bytes[4] = {};
    if (reader.view->read(reader.entry + kRtssRingAt + 4ull * index, bytes) != sizeof bytes)
        return std::nullopt;
    std::uint32_t micros = 0;
    std::memcpy(&micros, bytes, sizeof micros);
    // Zero or a value above the limit is no frame time; the caller then uses the steady one. A
    // valid 4000 becomes 4.0 ms.
    if (micros == 0 || micros > kRtssMaxFrameMicros)
        return std::nullopt;
    return micros / 1000.0;
}

// The names must keep the order and the number of the fields that Table::add writes, since the
// rows carry no names of their own.
void write_header(std::FILE* file) {
    std::fputs("Application,ProcessID,SwapChainAddress,PresentRuntime,SyncInterval,PresentFlags,AllowsTearing,"
               "PresentMode,FrameType,CPUStartTime,FrameTime,CPUBusy,CPUWait,GPULatency,GPUTime,GPUBusy,GPUWait,"
               "DisplayLatency,DisplayedTime\n",
               file);
}

// The rows of one process.
class Table {
public:
    // Both pointers are borrowed: capture closes the file and keeps the process alive longer than
    // the table.
    Table(std::FILE* file, const pelvaro::platform::ProcessInfo* process, bool valid)
        : file_(file), process_(process), valid_(valid) {}

    void add(double ms) {
        // rows without a valid frame time carry PresentMon's mark for a missing value
        std::string frame = valid_ ? fmt::format("{:.4f}", ms) : "NA";
        // The other times are fixed shares of the frame time. For 5 ms: CPU busy 3 and waiting 2,
        // GPU time and busy 4 and waiting 1, display latency 7.5, displayed 5.
        fmt::print(file_,
                   "{},{},0x000001F2A3B4C5D0,DXGI,0,512,1,Hardware: Independent Flip,Application,{:.4f},{},{:.4f},"
                   "{:.4f},0.5000,{:.4f},{:.4f},{:.4f},{:.4f},{:.4f}\n",
                   process_->name, process_->pid, start_ms_, frame, ms * 0.6, ms * 0.4, ms * 0.8, ms * 0.8, ms * 0.2,
                   ms * 1.5, ms);
        // The start of a row is the sum of the frames before it, counted for rows marked NA as
        // well.
        start_ms_ += ms;
    }

    void flush() { std::fflush(file_); }

private:
    std::FILE* file_;
    const pelvaro::platform::ProcessInfo* process_;
    bool valid_;
    double start_ms_ = 0;
};

int capture(const Parameters& p, const PresentMonBehaviour& behaviour) {
    namespace fs = std::filesystem;
    auto started = Clock::now();
    // A stop during the delay ends the run with success before any file is made.
    if (!behaviour.instant && !wait_until(started + std::chrono::seconds(p.delay)))
        return 0;

    // Looked up only after the delay, so the game may still start during it. There is no second
    // look: a game that starts later is not captured.
    auto process = find_process(p.process_name);
    std::optional<pelvaro::system::RtssReader> reader;
    if (process)
        reader = pelvaro::system::attach_rtss(process->pid);

    auto output = pelvaro::platform::machine().environment().native_path(p.output_file);
    bool writes = behaviour.output != PresentMonBehaviour::Output::no_file;
    // all at once goes through a second name, so that the table never shows half-written
    auto writing = output;
    // The second name lies in the same folder, so the rename at the end stays within one file
    // system.
    if (behaviour.instant)
        writing += ".schreiben";
    std::FILE* file = nullptr;
    if (writes) {
        file = std::fopen(writing.c_str(), "w");
        if (file == nullptr) {
            fmt::print(stderr, "PresentMon: {} lässt sich nicht anlegen: {}\n", output.string(), std::strerror(errno));
            return 1;
        }
    }
    // Stays empty without a file or without a process. In the second case the output still gets
    // its header, a table without rows.
    std::optional<Table> table;
    if (file != nullptr) {
        write_header(file);
        if (process)
            table.emplace(file, &*process, behaviour.output == PresentMonBehaviour::Output::rows);
    }

    if (behaviour.instant) {
        if (table) {
            double ms = (reader ? latest_rtss_frame(*reader) : std::nullopt).value_or(kSteadyFrameMs);
            // Rounds down to whole frames: 2 seconds at 4 ms give 2000 / 4 = 500 rows, each with
            // the same frame time.
            auto count = static_cast<std::uint64_t>(std::floor(p.timed * 1000.0 / ms));
            for (std::uint64_t i = 0; i < count; ++i)
                table->add(ms);
        }
    } else {
        auto capture_start = Clock::now();
        auto end = capture_start + std::chrono::seconds(p.timed);
        double steady_ms = 0; // the time the steady frames cover so far
        // Once the process or its entry is gone, the run still lasts its full time but adds no
        // more rows.
        bool gone = !process;
        while (!stop_requested && Clock::now() < end) {
            std::this_thread::sleep_for(std::min<Clock::duration>(kStep, end - Clock::now()));
            if (gone)
                continue;
            if (reader) {
                // None means the entry has gone; an empty list only means no new frames since the
                // last poll.
                auto frames = pelvaro::system::poll_rtss_frames(*reader);
                if (!frames) {
                    gone = true;
                    continue;
                }
                if (table)
                    for (double ms : *frames)
                        table->add(ms);
            } else {
                if (!still_runs(process->pid)) {
                    gone = true;
                    continue;
                }
                double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - capture_start).count();
                // Adds the whole frames that fit into the elapsed time and leaves the rest for the
                // next round. At 53 ms there are five rows and steady_ms is 50, so uneven sleeps
                // do not add up to a drift.
                for (; steady_ms + kSteadyFrameMs <= elapsed; steady_ms += kSteadyFrameMs)
                    if (table)
                        table->add(kSteadyFrameMs);
            }
            if (table)
                table->flush();
        }
    }

    if (file != nullptr) {
        // Closing writes out the buffered rows, so it has to come before the rename that makes the
        // table visible.
        std::fclose(file);
        if (behaviour.instant) {
            std::error_code ec;
            fs::rename(writing, output, ec);
            if (ec) {
                fmt::print(stderr, "PresentMon: {}: {}\n", output.string(), ec.message());
                return 1;
            }
        }
    }
    // Returns at once with 0 seconds or after a stop request. The table is complete by now, so a
    // caller can read it while the program lingers.
    wait_until(Clock::now() + std::chrono::seconds(behaviour.linger_seconds));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Zeroed, so no flags are set. The handler only raises the flag and the program ends through
    // its normal path with its own exit code.
    struct sigaction action {};
    action.sa_handler = request_stop;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);

    // Checked before the rights, so a wrong switch is reported even without elevation.
    auto parameters = parse_parameters(argc, argv);
    if (!parameters)
        return 1;
    // an event trace session needs administrator rights
    if (const char* marker = std::getenv(pelvaro::platform::kElevationMarker);
        marker == nullptr || std::string_view(marker) != "1") {
        fmt::print(stderr, "PresentMon: Zum Aufzeichnen werden Administratorrechte gebraucht.\n");
        return 1;
    }
    auto machine =
        pelvaro::platform::sim::SimMachine::open(std::filesystem::absolute(pelvaro::platform::default_sim_dir()));
    if (!machine) {
        fmt::print(stderr, "PresentMon: {}\n", machine.error());
        return 1;
    }
    // Has to happen before capture, which finds processes and translates paths through the machine
    // of the process.
    pelvaro::platform::use_machine(*machine);
    return capture(*parameters, (*machine)->presentmon_behaviour());
}
