#include "core/system/processes/programs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/base/text.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(300);
constexpr auto kForcedPause = std::chrono::milliseconds(500);
constexpr int kForcedPasses = 3;

bool valid_app_id(std::string_view id) {
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-' || c == '!';
    });
}

std::optional<RunningProgram> rescan(ProcessScanner& scanner, std::string_view exe,
                                     const std::optional<std::string>& hint) {
    return find_program(scan_processes(scanner), exe, hint);
}

} // namespace

std::optional<RunningProgram> find_program(const std::vector<ProcessEntry>& processes, std::string_view exe,
                                           const std::optional<std::string>& hint) {
    auto lower_hint = hint ? std::optional<std::string>(base::to_lower(*hint)) : std::nullopt;
    std::vector<const ProcessEntry*> matches;
    for (const auto& p : processes) {
        if (!base::ascii_equal_ignore_case(p.name, exe))
            continue;
        if (lower_hint && (!p.path || base::to_lower(*p.path).find(*lower_hint) == std::string::npos))
            continue;
        matches.push_back(&p);
    }
    if (matches.empty())
        return std::nullopt;

    auto is_match_pid = [&](std::uint32_t pid) {
        return std::ranges::any_of(matches, [&](const ProcessEntry* m) { return m->pid == pid; });
    };
    const ProcessEntry* root = matches.front();
    for (const auto* m : matches)
        if (!m->parent || !is_match_pid(*m->parent)) {
            root = m;
            break;
        }
    auto protected_match = std::ranges::find_if(
        matches, [](const ProcessEntry* m) { return m->program_class == ProgramClass::protected_; });
    const ProcessEntry* decider = protected_match != matches.end() ? *protected_match : root;

    RunningProgram program;
    program.program_class = decider->program_class;
    program.note = decider->note;
    program.path = root->path.value_or("");
    auto app_id = platform::machine().processes().app_user_model_id(root->pid);
    if (app_id && !app_id->empty())
        program.app_id = std::move(app_id);
    for (const auto* m : matches) {
        program.memory += m->memory;
        program.pids.push_back(m->pid);
    }
    return program;
}

std::vector<std::uint64_t> list_process_windows(const std::vector<std::uint32_t>& pids) {
    std::vector<std::uint64_t> handles;
    for (const auto& w : platform::machine().program_windows().list())
        if (!w.owned && w.visible && std::ranges::find(pids, w.pid) != pids.end())
            handles.push_back(w.handle);
    return handles;
}

bool started_this_app(const std::vector<ProcessEntry>& processes, const std::vector<std::uint32_t>& pids) {
    std::map<std::uint32_t, std::optional<std::uint32_t>> parents;
    for (const auto& p : processes)
        parents[p.pid] = p.parent;
    std::uint32_t current = platform::machine().processes().current_pid();
    for (int checks = 0; checks < 20; ++checks) {
        if (std::ranges::find(pids, current) != pids.end())
            return true;
        auto it = parents.find(current);
        if (it == parents.end() || !it->second)
            return false;
        current = *it->second;
    }
    return false;
}

Result<bool> close_running_program(std::string_view exe, const std::optional<std::string>& hint,
                                   std::chrono::milliseconds timeout, const base::Clock& clock) {
    auto& machine = platform::machine();
    auto scanner = new_process_scanner(machine.processes(), clock);
    auto processes = scan_processes(scanner);
    auto program = find_program(processes, exe, hint);
    if (!program)
        return false;
    if (program->program_class == ProgramClass::protected_)
        return base::fail(base::message_error(fmt::format("{} ist geschützt: {}", exe, program->note)));
    if (started_this_app(processes, program->pids))
        return base::fail(base::message_error(fmt::format("{} hat Pelvaro gestartet und würde es mit beenden.", exe)));

    const auto windows = list_process_windows(program->pids);
    for (auto window : windows)
        machine.program_windows().post_close(window);

    // A program that was asked to close may still be saving after its window is gone (a recording,
    // a session): it gets the whole timeout. Only one that never had a window is forced early.
    const bool asked_to_close = !windows.empty();
    const auto deadline = clock.mono_now() + timeout;
    while (true) {
        clock.sleep_for(kPollInterval);
        program = rescan(scanner, exe, hint);
        if (!program)
            return false;
        const bool window_open = !list_process_windows(program->pids).empty();
        if (!window_open && !asked_to_close)
            break; // still running without a window: end what is left
        if (clock.mono_now() > deadline) {
            if (window_open)
                return true;
            break; // its window closed but the process hangs on
        }
    }

    for (int pass = 0; pass < kForcedPasses; ++pass) {
        program = rescan(scanner, exe, hint);
        if (!program)
            return false;
        for (auto pid : program->pids)
            if (std::ranges::any_of(scanner.table, [&](const platform::ProcessInfo& p) { return p.pid == pid; }))
                machine.processes().force_end(pid);
        clock.sleep_for(kForcedPause);
    }
    if (!rescan(scanner, exe, hint))
        return false;
    return base::fail(base::message_error(fmt::format("{} ließ sich nicht beenden. Läuft es mit Adminrechten?", exe)));
}

Result<void> launch_program(const Launch& launch) {
    if (launch.app_id) {
        if (!valid_app_id(*launch.app_id))
            return base::fail(base::message_error("Ungültige App-Kennung."));
        return shell_open("explorer.exe", "shell:AppsFolder\\" + *launch.app_id, std::nullopt);
    }
    auto& env = platform::machine().environment();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(env.native_path(launch.path), ec))
        return base::fail(base::message_error(fmt::format("Programmdatei nicht gefunden: {}", launch.path)));
    // the file name and folder of a Windows path or a native one
    std::string_view path = launch.path;
    auto separator = path.find_last_of("\\/");
    std::string_view file_name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    std::optional<std::string> folder;
    if (separator != std::string_view::npos) {
        folder = std::string(separator == 0 ? path.substr(0, 1) : path.substr(0, separator));
        if (folder->ends_with(':'))
            *folder += '\\'; // the root of a drive: "C:\"
    }
    const auto* known = known_program(file_name);
    return shell_open(launch.path, known ? known->restart : std::string_view(), folder);
}

Result<void> shell_open(std::string_view file, std::string_view arguments, const std::optional<std::string>& folder) {
    if (!platform::machine().shell().open(file, arguments, folder))
        return base::fail(base::message_error(fmt::format("{} konnte nicht gestartet werden.", file)));
    return {};
}

} // namespace pelvaro::system
