/*
 * Decides whether a benchmark run may begin and launches it. start_benchmark tests the request,
 * starts PresentMon where the source needs it, marks the run in bench_run and counts it in
 * bench_threads, all within one access to bench_run, and then hands the request to
 * benchmark_thread. The flags stored with the mark are the ones the thread polls. The PresentMon
 * helpers locate the program, look at its signer and build its parameter line; a refusal in any of
 * them ends the start before the run is marked.
 */
#include "app/bench/benchmark_start.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/bench/benchmark_runner.hpp"
#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/engine/profile_store.hpp"
#include "core/store/log.hpp"
#include "core/system/helper/admin_helper.hpp"
#include "core/system/measures/signer.hpp"
#include "core/system/monitor/shared_memory_readers.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::app {

namespace {

base::CoreError start_error(std::string_view text) {
    return base::message_error(text);
}

// Exactly the name, with only the letters A-Z folded.
std::optional<std::uint32_t> pid_of(const std::vector<system::ProcessEntry>& processes, std::string_view exe) {
    // The first match in list order wins when several processes have the same name.
    for (const auto& entry : processes)
        if (base::ascii_equal_ignore_case(entry.name, exe))
            return entry.pid;
    return std::nullopt;
}

// The name goes into the parameter line without quotes, so a space would split it: "My Game.exe"
// would arrive as two arguments. Quotes and path separators are refused too.
bool presentmon_can_name(std::string_view exe) {
    return exe.find_first_of("\" \\/") == std::string_view::npos;
}

// A UUID of 36 characters loses its four hyphens and gives 32 hex digits plus the ending. A new
// name for each capture keeps a file left by an earlier run from being taken for this one.
std::string capture_file_name() {
    auto id = base::new_uuid_v4();
    std::erase(id, '-');
    return id + ".csv";
}

// Finds, checks and starts PresentMon; the capture path it writes to.
Result<std::filesystem::path> start_presentmon(const App& app, std::string_view exe, std::uint32_t seconds,
                                               std::uint32_t delay) {
    auto presentmon = find_presentmon();
    if (!presentmon)
        return base::fail(start_error("PresentMon wurde nicht gefunden. Es ist Teil des NVIDIA FrameView SDK."));
    // Read before the elevated start below: a program whose signer cannot be determined, or does
    // not contain "NVIDIA", is not launched.
    auto signer = TRY(system::authenticode_signer(*presentmon));
    if (signer.find("NVIDIA") == std::string::npos)
        return base::fail(start_error("PresentMon ist nicht von NVIDIA signiert und wird nicht gestartet."));
    if (!presentmon_can_name(exe))
        return base::fail(start_error("Dieser Programmname wird von PresentMon nicht unterstützt."));
    const auto folder = app.data_dir / kCaptureFolder;
    std::error_code ec;
    // A folder that already exists is no error, so this works for the first capture and for later
    // ones.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return base::fail(base::io_error_from(ec));
    auto capture = folder / capture_file_name();
    // Not kept: PresentMon waits the delay itself, captures, ends and leaves the file behind.
    TRY(system::start_elevated(*presentmon, presentmon_parameters(exe, capture, delay, seconds)));
    return capture;
}

} // namespace

// The delay comes before the seconds here, while start_benchmark and start_presentmon take the
// seconds first. Both have the same type, so the compiler does not notice a swap.
std::string presentmon_parameters(std::string_view exe, const std::filesystem::path& capture, std::uint32_t delay,
                                  std::uint32_t seconds) {
    // For "game.exe", a delay of 5 and 60 seconds the line holds "--process_name game.exe",
    // "--delay 5" and "--timed 60". The capture path is quoted because folders may contain spaces.
    // wait_for_presentmon relies on the option that ends the program after its timed seconds.
    return fmt::format("--process_name {} --output_file \"{}\" --delay {} --timed {} --terminate_after_timed "
                       "--no_console_stats --session_name Pelvaro --stop_existing_session",
                       exe, capture.string(), delay, seconds);
}

std::optional<std::string> find_presentmon() {
    auto& environment = platform::machine().environment();
    auto root = environment.variable("ProgramFiles");
    if (!root)
        return std::nullopt;
    std::string path = *root;
    // Adds a separator only where one is lacking: "C:\Program Files" gets one, "D:\" does not.
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += kPresentMonPlace;
    std::error_code ec;
    // The test needs the path in the form the file system calls take, while the caller gets the
    // Windows text. The error code keeps an unreadable place from throwing; it counts as not
    // found.
    if (!std::filesystem::is_regular_file(environment.native_path(path), ec))
        return std::nullopt;
    return path;
}

std::optional<engine::Game> find_running_profile_game(App& app) {
    return app.latest_processes.with([&](const std::vector<system::ProcessEntry>& processes) {
        // Declared up front so that the returns share one type, which the lambda's deduced return
        // type requires; `return found = game` keeps to it as well.
        std::optional<engine::Game> found;
        auto profiles = engine::load_profiles(*app.db);
        // Profiles that cannot be loaded look the same to the caller as no running game.
        if (!profiles)
            return found;
        for (const auto& profile : *profiles)
            for (const auto& game : profile.games)
                if (pid_of(processes, game.exe))
                    return found = game;
        return found;
    });
}

Result<void> start_benchmark(AppHandle& handle, std::string_view exe, std::string_view game, std::string_view source,
                             std::uint32_t seconds, std::uint32_t delay) {
    auto app = handle.state();
    if (!app)
        return base::fail(start_error("Pelvaro ist noch nicht bereit."));
    RunRequest run{
        .handle = &handle,
        .app = app,
        .exe = std::string(exe),
        .game = std::string(game),
        .source = std::string(source),
        .seconds = seconds,
        .delay = delay,
    };

    // Held from the first test until the run is marked, the elevation prompt included: two starts
    // can never both pass.
    auto started = app->bench_run.with([&](BenchRun& current) -> Result<void> {
        // Tested first, so a second request during a run gets this answer whatever else is wrong
        // with it.
        if (current)
            return base::fail(start_error(kRunAlreadyActive));
        // end_runs_for_exit sets this flag under the same lock, so a start either sees it here or
        // has already been counted when the wait begins.
        if (app->ending)
            return base::fail(start_error("Pelvaro wird beendet."));
        auto pid = app->latest_processes.with(
            [&](const std::vector<system::ProcessEntry>& processes) { return pid_of(processes, exe); });
        // An analysis looks at the whole machine and may start without the process; its pid then
        // becomes 0 below.
        if (!pid && source != "analysis")
            return base::fail(start_error(fmt::format("{} läuft nicht. Bitte zuerst das Spiel starten.", game)));
        run.pid = pid.value_or(0);
        if (source == "rtss") {
            if (!system::rtss_running())
                return base::fail(
                    start_error("RivaTuner Statistics Server läuft nicht. Starte MSI Afterburner oder RTSS."));
        } else if (source != "presentmon" && source != "analysis") {
            return base::fail(start_error("Unbekannte Messquelle."));
        }
        // The limits themselves are allowed: 10 and 3600 seconds pass, 9 and 3601 do not, and a
        // delay may be 0 to 600.
        if (seconds < kMinBenchSeconds || seconds > kMaxBenchSeconds || delay > kMaxBenchDelay)
            return base::fail(start_error("Messdauer oder Startverzögerung sind ungültig."));

        // New flags for each run, so that a stop meant for an earlier run cannot reach this one.
        run.stop = new_flag();
        run.discard = new_flag();
        run.status = BenchStatus{
            .phase = "waiting",
            .game = std::string(game),
            .source = std::string(source),
            .elapsed = 0,
            .total = static_cast<double>(delay),
            .fps = std::nullopt,
            .frames = 0,
        };
        // Follows the other checks, so no elevation prompt appears for a request that is refused
        // anyway. If it fails, `current` is still unset and the next start is free.
        if (source == "presentmon")
            run.capture = TRY(start_presentmon(*app, exe, seconds, delay));
        current = RunningBench{.status = run.status, .stop = run.stop, .discard = run.discard};
        // Counted before the thread exists; otherwise the program's end could find no run in the
        // gap between mark and launch.
        app->bench_threads.begin();
        return {};
    });
    TRY(started);

    store::log_info(*app->db, kBenchArea,
                    fmt::format("Messung von {} gestartet ({} s, Quelle {}).", game, seconds, source));
    try {
        // Detached, so bench_threads is the means of waiting for it. The thread takes over the
        // whole request, which must not be used here afterwards.
        std::thread(benchmark_thread, std::move(run)).detach();
    } catch (const std::system_error& error) {
        // Without a thread nobody else undoes the mark and the count: later starts would be
        // refused and the program's end would wait for its full timeout. The local `app` is used
        // because `run` has been moved from.
        app->bench_run.set(std::nullopt);
        app->bench_threads.end();
        return base::fail(start_error(fmt::format("Die Messung konnte nicht gestartet werden: {}", error.what())));
    }
    return {};
}

} // namespace pelvaro::app
