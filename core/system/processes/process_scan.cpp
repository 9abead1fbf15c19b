#include "core/system/processes/process_scan.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/text.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

constexpr std::array<KnownProgram, 27> kKnownPrograms{{
    {"brave.exe", "Brave", "Fenster und Downloads werden geschlossen.", "--restore-last-session"},
    {"chrome.exe", "Google Chrome", "Fenster und Downloads werden geschlossen.", "--restore-last-session"},
    {"msedge.exe", "Microsoft Edge", "Fenster und Downloads werden geschlossen.", "--restore-last-session"},
    {"firefox.exe", "Firefox", "Fenster und Downloads werden geschlossen.", ""},
    {"opera.exe", "Opera", "Fenster und Downloads werden geschlossen.", ""},
    {"discord.exe", "Discord", "Sprachanrufe werden getrennt.", ""},
    {"obs64.exe", "OBS Studio", "Aufnahmen und Streams enden.", ""},
    {"medal.exe", "Medal", "Clips werden nicht mehr aufgezeichnet.", ""},
    {"stats.cc.exe", "stats.cc", "", ""},
    {"claude.exe", "Claude", "Laufende Aufgaben werden abgebrochen.", ""},
    {"spotify.exe", "Spotify", "", ""},
    {"steam.exe", "Steam", "Steam-Spiele können dabei enden.", ""},
    {"upc.exe", "Ubisoft Connect", "Ubisoft-Spiele können dabei enden.", ""},
    {"ubisoftconnect.exe", "Ubisoft Connect", "Ubisoft-Spiele können dabei enden.", ""},
    {"epicgameslauncher.exe", "Epic Games Launcher", "", ""},
    {"battle.net.exe", "Battle.net", "", ""},
    {"overwolf.exe", "Overwolf", "", ""},
    {"ms-teams.exe", "Microsoft Teams", "Besprechungen werden getrennt.", ""},
    {"slack.exe", "Slack", "", ""},
    {"onedrive.exe", "OneDrive", "Die Synchronisierung pausiert.", ""},
    {"dropbox.exe", "Dropbox", "Die Synchronisierung pausiert.", ""},
    {"docker desktop.exe", "Docker Desktop", "Laufende Container enden.", ""},
    {"msiafterburner.exe", "MSI Afterburner", "Übertaktung und Lüfterkurve können zurückfallen.", ""},
    {"rtss.exe", "RivaTuner Statistics Server", "", ""},
    {"hwinfo64.exe", "HWiNFO64", "", ""},
    {"capframex.exe", "CapFrameX", "", ""},
    {"rainbowsix.exe", "Rainbow Six Siege", "Das Spiel wird beendet.", ""},
}};

constexpr std::string_view kSystemNames[] = {
    "system",
    "registry",
    "smss.exe",
    "csrss.exe",
    "wininit.exe",
    "winlogon.exe",
    "services.exe",
    "lsass.exe",
    "svchost.exe",
    "dwm.exe",
    "explorer.exe",
    "fontdrvhost.exe",
    "memory compression",
    "audiodg.exe",
    "sihost.exe",
    "ctfmon.exe",
    "taskhostw.exe",
    "runtimebroker.exe",
    "spoolsv.exe",
    "conhost.exe",
    "vmmem",
    "vmmemwsl",
    "wudfhost.exe",
    "shellexperiencehost.exe",
    "startmenuexperiencehost.exe",
    "searchhost.exe",
    "textinputhost.exe",
    "pelvaro.exe",
    "vokt-helper.exe",
    "vokt-supervisor.exe",
};
static_assert(std::size(kSystemNames) == 30);

constexpr std::string_view kAntiCheatStems[] = {"eac", "vgc", "vgtray", "vgk"};
constexpr std::string_view kAntiCheatParts[] = {"beservice",    "battleye",      "bedaisy",  "easyanticheat",
                                                "faceitclient", "faceitservice", "ricochet", "gameguard"};
constexpr std::string_view kSecurityFolders[] = {
    "\\windows defender", "\\malwarebytes\\", "\\bitdefender", "\\kaspersky", "\\eset\\", "\\avast", "\\avg\\",
    "\\norton",           "\\sophos",         "\\f-secure",    "\\g data\\",  "\\mcafee"};
constexpr std::string_view kDriverFolders[] = {"\\nvidia corporation\\", "\\amd\\cnext", "\\realtek\\", "\\intel\\"};

constexpr std::string_view kAntiCheatNote = "Anti-Cheat, wird nie verändert";

std::string strip_exe(std::string_view name) {
    while (name.ends_with(".exe"))
        name.remove_suffix(4);
    return std::string(name);
}

template <std::size_t N> bool contains_any(std::string_view text, const std::string_view (&parts)[N]) {
    return std::ranges::any_of(parts, [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// Programs built for this system carry no ".exe": a name without any extension is the protected
// Windows program of the same stem, so the own three programs stay protected here as there.
bool is_system_name(const std::string& lower) {
    auto listed = [](std::string_view name) { return std::ranges::find(kSystemNames, name) != std::end(kSystemNames); };
    return listed(lower) || (!lower.empty() && lower.find('.') == std::string::npos && listed(lower + ".exe"));
}

std::string windows_folder() {
    auto folder = platform::machine().environment().variable("WINDIR").value_or("C:\\Windows");
    return base::to_lower(folder);
}

std::string display_name(ProcessScanner& scanner, const std::string& name, const std::optional<std::string>& path) {
    if (const auto* known = known_program(name))
        return std::string(known->name);
    if (!path)
        return strip_exe(name);
    auto cached = scanner.display_names.find(*path);
    if (cached != scanner.display_names.end())
        return cached->second;
    auto text = file_version_string(*path, "FileDescription").value_or(strip_exe(name));
    scanner.display_names.emplace(*path, text);
    return text;
}

} // namespace

std::string_view program_class_name(ProgramClass c) {
    switch (c) {
    case ProgramClass::protected_:
        return "protected";
    case ProgramClass::known:
        return "known";
    case ProgramClass::unknown:
        return "unknown";
    }
    return "unknown";
}

base::json::Value program_class_to_json(ProgramClass c) {
    return std::string(program_class_name(c));
}

base::json::Value write_json(const ProcessEntry& e) {
    base::json::Value o = base::json::Value::object();
    o["pid"] = std::uint64_t{e.pid};
    o["parent"] = e.parent ? base::json::Value(std::uint64_t{*e.parent}) : base::json::Value(nullptr);
    o["name"] = e.name;
    o["app"] = e.app;
    o["cpu"] = std::isfinite(e.cpu) ? base::json::Value(static_cast<double>(e.cpu)) : base::json::Value(nullptr);
    o["memory"] = e.memory;
    o["startedAt"] = e.started_at;
    o["class"] = program_class_to_json(e.program_class);
    o["note"] = e.note;
    return o;
}

ProcessScanner new_process_scanner() {
    return new_process_scanner(platform::machine().processes(), base::system_clock());
}

ProcessScanner new_process_scanner(platform::Processes& processes, const base::Clock& clock) {
    ProcessScanner scanner;
    scanner.processes = &processes;
    scanner.clock = &clock;
    scanner.processor_count = std::max<std::uint32_t>(processes.processor_count(), 1);
    return scanner;
}

void refresh_process_table(ProcessScanner& scanner) {
    scanner.table = scanner.processes->list();
}

float process_cpu_percent(ProcessScanner& scanner, std::uint32_t pid, std::uint64_t started_at, std::uint64_t cpu_ms) {
    auto now = scanner.clock->mono_now();
    auto [it, added] = scanner.samples.try_emplace(pid);
    auto& sample = it->second;
    const std::uint64_t scanned = scanner.scans;
    if (!added && sample.started_at == started_at) {
        double elapsed =
            now > sample.taken ? std::chrono::duration<double, std::milli>(now - sample.taken).count() : 0.0;
        sample.scanned = scanned;
        if (elapsed < 250.0)
            return sample.percent;
        double delta = cpu_ms > sample.cpu_ms ? static_cast<double>(cpu_ms - sample.cpu_ms) : 0.0;
        auto percent = static_cast<float>(std::min(delta / elapsed / scanner.processor_count * 100.0, 100.0));
        sample = CpuSample{now, started_at, cpu_ms, percent, scanned};
        return percent;
    }
    sample = CpuSample{now, started_at, cpu_ms, 0.0f, scanned};
    return 0.0f;
}

std::vector<ProcessEntry> scan_processes(ProcessScanner& scanner) {
    refresh_process_table(scanner);
    const std::uint64_t scan = ++scanner.scans;
    std::vector<float> cpu;
    cpu.reserve(scanner.table.size());
    for (const auto& p : scanner.table)
        cpu.push_back(process_cpu_percent(scanner, p.pid, p.started_at, p.cpu_ms));
    std::erase_if(scanner.samples, [&](const auto& sample) { return sample.second.scanned != scan; });

    std::vector<ProcessEntry> entries;
    entries.reserve(scanner.table.size());
    for (std::size_t i = 0; i < scanner.table.size(); ++i) {
        const auto& p = scanner.table[i];
        if (p.pid == 0)
            continue;
        auto& known = scanner.known[p.pid];
        if (known.scanned == 0 || known.started_at != p.started_at || known.session != p.session ||
            known.table_name != p.name || known.table_path != p.path) {
            // first sight, a new process under a used pid, or another program
            known.started_at = p.started_at;
            known.session = p.session;
            known.table_name = p.name;
            known.table_path = p.path;
            known.name = base::utf8_lossy(p.name);
            known.path = p.path && !p.path->empty() ? std::optional(base::utf8_lossy(*p.path)) : std::nullopt;
            std::tie(known.program_class, known.note) = classify_process(known.name, known.path, p.session);
            known.app = display_name(scanner, known.name, known.path);
        }
        known.scanned = scan;

        ProcessEntry e;
        e.pid = p.pid;
        e.parent = p.parent;
        e.name = known.name;
        e.path = known.path;
        e.program_class = known.program_class;
        e.note = known.note;
        e.app = known.app;
        e.memory = p.memory;
        e.started_at = p.started_at;
        e.cpu = cpu[i];
        entries.push_back(std::move(e));
    }
    std::erase_if(scanner.known, [&](const auto& item) { return item.second.scanned != scan; });
    return entries;
}

std::pair<ProgramClass, std::string> classify_process(std::string_view name, const std::optional<std::string>& path,
                                                      std::uint32_t session) {
    using enum ProgramClass;
    auto lower = base::to_lower(name);
    auto stem = strip_exe(lower);
    if (is_system_name(lower))
        return {protected_, "Bestandteil von Windows oder Pelvaro"};
    if (std::ranges::find(kAntiCheatStems, stem) != std::end(kAntiCheatStems) || contains_any(lower, kAntiCheatParts))
        return {protected_, std::string(kAntiCheatNote)};
    if (lower == "msedgewebview2.exe")
        return {protected_, "Anzeigebaustein vieler Apps, auch von Pelvaro"};
    if (session == 0)
        return {protected_, "Windows-Dienst"};
    if (!path)
        return {protected_, "Kein Zugriff, vermutlich Systemprozess"};
    auto lower_path = base::to_lower(*path);
    if (lower_path.starts_with(windows_folder() + "\\"))
        return {protected_, "Liegt im Windows-Ordner"};
    if (contains_any(lower_path, kSecurityFolders))
        return {protected_, "Sicherheitssoftware"};
    if (contains_any(lower_path, kDriverFolders))
        return {protected_, "Gehört zu einem Hardwaretreiber"};
    if (const auto* row = known_program(name))
        return {ProgramClass::known, std::string(row->closing)};
    return {unknown, "Unbekanntes Programm. Nur schließen, wenn du weißt, wozu es gehört."};
}

const KnownProgram* known_program(std::string_view exe) {
    auto it = std::ranges::find_if(kKnownPrograms,
                                   [&](const KnownProgram& k) { return base::ascii_equal_ignore_case(k.exe, exe); });
    return it == kKnownPrograms.end() ? nullptr : &*it;
}

std::optional<std::string> file_version_string(std::string_view path, std::string_view key) {
    auto value = platform::machine().files().version_string(path, key);
    if (!value)
        return std::nullopt;
    std::string_view text = *value;
    text = text.substr(0, text.find('\0'));
    text = base::trim(text);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> file_version(std::string_view path) {
    if (auto product = file_version_string(path, "ProductVersion"))
        return product;
    return file_version_string(path, "FileVersion");
}

} // namespace pelvaro::system
