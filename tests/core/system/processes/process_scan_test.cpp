/*
 * Checks how processes are sorted into protected, known and unknown programs and how a scanner
 * turns a process table into display entries. The classification tests install a simulated machine
 * themselves, while the scanner tests edit a fake table, move a fake clock and scan again. A
 * scanner carries CPU samples and texts from one scan to the next, so the order of table edit,
 * clock step and scan decides the expected figures. Where kept state could go stale, a long-lived
 * scanner is compared with a fresh one over the same table.
 */
#include "core/system/processes/process_scan.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_machine.hpp"
#include "tests/support/sim_fixture.hpp"

namespace pelvaro::system {
namespace {

using namespace std::chrono_literals;
using platform::ProcessInfo;

class ProcessTest : public test::SimTest {
protected:
    // The base set-up comes first because the fake machine is built on sim, which SimTest
    // provides.
    void SetUp() override {
        SimTest::SetUp();
        fake = std::make_shared<test::FakeMachine>(sim);
        platform::use_machine(fake);
    }
    // Returns the live table by reference. A scanner built on it sees later edits at its next
    // scan, so tests change rows without building a new scanner.
    test::FakeProcesses& table() { return fake->processes_fake; }
    // Held by its concrete type so that processes_fake stays reachable after the machine is handed
    // to the platform.
    std::shared_ptr<test::FakeMachine> fake;
    test::FakeClock clock;
};

TEST(ClassifyProcess, FirstMatchingRuleWins) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
        std::uint32_t session;
        ProgramClass expected;
        const char* note;
    };
    // Rows pin the precedence as well as the rules. Spotify.exe at one and the same path is known
    // in session 1 but a protected service in session 0, so the session is judged before the list
    // of known programs. C:\WindowsApps must not count as lying in C:\Windows: the folder has to
    // match as a whole, not as a text prefix.
    const Case cases[] = {
        {"SVCHOST.EXE", "C:\\Program Files\\x\\SVCHOST.EXE", 1, ProgramClass::protected_,
         "Bestandteil von Windows oder Pelvaro"},
        {"vokt-helper.exe", "C:\\Program Files\\Pelvaro\\vokt-helper.exe", 1, ProgramClass::protected_,
         "Bestandteil von Windows oder Pelvaro"},
        {"VGC.exe", "C:\\Program Files\\Riot Vanguard\\vgc.exe", 1, ProgramClass::protected_,
         "Anti-Cheat, wird nie verändert"},
        {"vgc", "C:\\x\\vgc", 1, ProgramClass::protected_, "Anti-Cheat, wird nie verändert"},
        {"vgc.exe.exe", "C:\\x\\vgc.exe.exe", 1, ProgramClass::protected_, "Anti-Cheat, wird nie verändert"},
        {"mybattleyehelper.exe", "C:\\x\\a.exe", 1, ProgramClass::protected_, "Anti-Cheat, wird nie verändert"},
        {"msedgewebview2.exe", "C:\\x\\msedgewebview2.exe", 1, ProgramClass::protected_,
         "Anzeigebaustein vieler Apps, auch von Pelvaro"},
        {"spotify.exe", "C:\\Users\\Spieler\\AppData\\Roaming\\Spotify\\Spotify.exe", 0, ProgramClass::protected_,
         "Windows-Dienst"},
        {"tool.exe", std::nullopt, 1, ProgramClass::protected_, "Kein Zugriff, vermutlich Systemprozess"},
        {"notepad.exe", "c:\\windows\\notepad.exe", 1, ProgramClass::protected_, "Liegt im Windows-Ordner"},
        {"windowsx.exe", "C:\\WindowsApps\\windowsx.exe", 1, ProgramClass::unknown,
         "Unbekanntes Programm. Nur schließen, wenn du weißt, wozu es gehört."},
        {"msmpeng.exe", "C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\MsMpEng.exe", 1,
         ProgramClass::protected_, "Sicherheitssoftware"},
        {"steam.exe", "C:\\Program Files\\NVIDIA Corporation\\steam.exe", 1, ProgramClass::protected_,
         "Gehört zu einem Hardwaretreiber"},
        {"Spotify.exe", "C:\\Users\\Spieler\\AppData\\Roaming\\Spotify\\Spotify.exe", 1, ProgramClass::known, ""},
        {"Discord.exe", "C:\\Discord\\Discord.exe", 1, ProgramClass::known, "Sprachanrufe werden getrennt."},
        {"Spiel.exe", "C:\\Games\\Spiel.exe", 1, ProgramClass::unknown,
         "Unbekanntes Programm. Nur schließen, wenn du weißt, wozu es gehört."},
    };
    test::TempDir dir;
    platform::use_machine(test::open_sim(dir / "sim"));
    for (const auto& c : cases) {
        auto [cls, note] = classify_process(c.name, c.path, c.session);
        EXPECT_EQ(cls, c.expected) << c.name;
        EXPECT_EQ(note, c.note) << c.name;
    }
    // The machine is set globally, so it is reset here, while dir still exists. The loop uses
    // EXPECT, which carries on after a failed row; an ASSERT there would return early and skip
    // this reset.
    platform::use_machine(nullptr);
}

// Programs of this system carry no ".exe": a name without any extension stands for the protected
// Windows name of its stem, and no other name gains protection from that.
TEST(ClassifyProcess, ANameWithoutExtensionIsTheProtectedProgramOfItsStem) {
    struct Case {
        const char* name;
        bool is_protected;
    };
    // The stem rule adds an extension to a bare name and never takes one away: "Pelvaro" is
    // protected through pelvaro.exe, yet "system.exe" is not protected. A trailing dot already
    // counts as an extension, so "pelvaro." stays unknown, and so does the empty name.
    const Case cases[] = {
        {"Pelvaro", true},     {"vokt-helper", true},  {"vokt-supervisor", true}, {"SVCHOST", true},
        {"pelvaro.exe", true}, {"Pelvaro.bin", false}, {"pelvaro.", false},       {"pelvaro.sh", false},
        {"Pelvaro-2", false},  {"vokt", false},        {"system.exe", false},     {"", false},
    };
    test::TempDir dir;
    platform::use_machine(test::open_sim(dir / "sim"));
    for (const auto& c : cases) {
        // A present path outside the Windows folder and a session other than 0 keep the other
        // protection rules out, so the name alone decides.
        auto [cls, note] = classify_process(c.name, "/opt/pelvaro/" + std::string(c.name), 1);
        EXPECT_EQ(cls, c.is_protected ? ProgramClass::protected_ : ProgramClass::unknown) << c.name;
        EXPECT_EQ(note, c.is_protected ? "Bestandteil von Windows oder Pelvaro"
                                       : "Unbekanntes Programm. Nur schließen, wenn du weißt, wozu es gehört.")
            << c.name;
    }
    platform::use_machine(nullptr);
}

TEST(KnownProgram, AsciiCaseOnlyAndWholeName) {
    // A miss is reported as a null pointer, so this must stop the test before the next line
    // dereferences the result.
    ASSERT_NE(known_program("CHROME.EXE"), nullptr);
    EXPECT_EQ(known_program("CHROME.EXE")->name, "Google Chrome");
    // Unlike classify_process, the lookup does not complete a name that lacks its extension.
    EXPECT_EQ(known_program("chrome"), nullptr);
    EXPECT_EQ(known_program("rainbowsix.exe")->closing, "Das Spiel wird beendet.");
    EXPECT_EQ(known_program("chrome.exe "), nullptr) << "lengths must be equal";
    EXPECT_EQ(known_program("Chrome.exe")->restart, "--restore-last-session");
}

TEST_F(ProcessTest, CpuPercentFromSamples) {
    table().processors = 2;
    table().table = {{.pid = 10, .name = "a.exe", .path = "C:\\a.exe", .started_at = 100, .cpu_ms = 1000},
                     {.pid = 11, .name = "b.exe", .path = "C:\\b.exe", .started_at = 100, .cpu_ms = 0}};
    auto scanner = new_process_scanner(table(), clock);
    // Runs a whole scan per call, so calling it also moves the scanner's state on. The result -1
    // marks a pid missing from the scan and cannot be mistaken for a real share.
    auto cpu_of = [&](std::uint32_t pid) {
        for (const auto& e : scan_processes(scanner))
            if (e.pid == pid)
                return e.cpu;
        return -1.0f;
    };
    EXPECT_EQ(cpu_of(10), 0.0f) << "first sight";

    clock.advance(1000ms);
    table().table[0].cpu_ms = 1500; // 500 ms CPU in 1000 ms on two processors
    // 10000 ms of CPU time in 1000 ms on two processors would be 500 percent, which the scanner
    // limits to 100.
    table().table[1].cpu_ms = 10000;
    auto entries = scan_processes(scanner);
    EXPECT_FLOAT_EQ(entries[0].cpu, 25.0f);
    EXPECT_FLOAT_EQ(entries[1].cpu, 100.0f) << "capped";

    clock.advance(100ms);
    // Computed afresh this would be 400 ms in 100 ms on two processors, 200 percent before the
    // cap. So short an interval is not used.
    table().table[0].cpu_ms = 1900;
    EXPECT_FLOAT_EQ(cpu_of(10), 25.0f) << "younger than 250 ms: the previous figure";

    clock.advance(200ms);
    // The CPU time stays at 1900, so without the start time check the share since the 1000 ms scan
    // would be 400 / (300 * 2), about 67 percent. A changed start time makes it a first sight
    // again, which gives 0.
    table().table[0].started_at = 200; // pid reused by a new process
    EXPECT_EQ(cpu_of(10), 0.0f);

    table().remove(11);
    // Samples of ended processes are dropped during a scan, so one has to run before the check.
    scan_processes(scanner);
    EXPECT_FALSE(scanner.samples.contains(11)) << "samples hold exactly the scanned processes";
}

TEST_F(ProcessTest, DisplayNames) {
    // The length 14 covers "Das Spiel", the NUL and "Rest"; without it the literal would end at
    // the NUL and the cut would go untested.
    sim->set_version_string("C:\\Games\\Spiel.exe", "FileDescription", std::string_view("Das Spiel\0Rest", 14));
    // A description of nothing but blanks counts as none, and the name falls back to the file name
    // without its extension.
    sim->set_version_string("C:\\Tools\\leer.exe", "FileDescription", "   ");
    // For a known program the built-in name wins over the description in the file.
    sim->set_version_string("C:\\Spotify\\Spotify.exe", "FileDescription", "Anderer Name");
    table().table = {
        {.pid = 2, .name = "Spiel.exe", .path = "C:\\Games\\Spiel.exe"},
        {.pid = 3, .name = "leer.exe", .path = "C:\\Tools\\leer.exe"},
        {.pid = 4, .name = "Spotify.exe", .path = "C:\\Spotify\\Spotify.exe"},
        {.pid = 5, .name = "tool.exe.exe", .path = std::nullopt},
        {.pid = 0, .name = "Idle"},
    };
    auto scanner = new_process_scanner(table(), clock);
    auto entries = scan_processes(scanner);
    ASSERT_EQ(entries.size(), 4u) << "pid 0 is left out";
    EXPECT_EQ(entries[0].app, "Das Spiel");
    EXPECT_EQ(entries[1].app, "leer");
    EXPECT_EQ(entries[2].app, "Spotify");
    EXPECT_EQ(entries[3].app, "tool");
    EXPECT_EQ(entries[3].note, "Kein Zugriff, vermutlich Systemprozess");

    sim->set_version_string("C:\\Games\\Spiel.exe", "FileDescription", "Neuer Name");
    EXPECT_EQ(scan_processes(scanner)[0].app, "Das Spiel") << "a scanner keeps the name it saw first";
    auto fresh = new_process_scanner(table(), clock);
    EXPECT_EQ(scan_processes(fresh)[0].app, "Neuer Name");
}

// Ties references, so the entry must outlive the comparison. The CPU share is left out on purpose:
// a fresh scanner reports 0 at first sight, where a running one has a figure.
auto entry_fields(const ProcessEntry& e) {
    return std::tie(e.pid, e.parent, e.name, e.app, e.memory, e.started_at, e.program_class, e.note, e.path);
}

// The texts of a known process are kept from scan to scan; the figures are the table's of this scan.
TEST_F(ProcessTest, AScanOfKnownProcessesGivesWhatAFreshScannerGives) {
    sim->set_version_string("C:\\Games\\Spiel.exe", "FileDescription", "Das Spiel");
    table().processors = 1;
    // The rows cover a service, a known program, a described program, a missing path and an empty
    // path, as the last two are different inputs.
    table().table = {
        {.pid = 4, .name = "svchost.exe", .path = "C:\\Windows\\System32\\svchost.exe", .session = 0},
        {.pid = 5, .name = "Discord.exe", .path = "C:\\Discord\\Discord.exe", .started_at = 50, .cpu_ms = 0},
        {.pid = 6, .name = "Spiel.exe", .path = "C:\\Games\\Spiel.exe", .memory = 100, .cpu_ms = 0},
        {.pid = 7, .name = "tool.exe", .path = std::nullopt},
        {.pid = 8, .name = "leer.exe", .path = ""},
    };
    auto scanner = new_process_scanner(table(), clock);
    scan_processes(scanner);
    for (int tick = 1; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        clock.advance(1000ms);
        // The CPU time is cumulative, so tick 2 adds 200 ms to the 100 ms before it, and 200 ms in
        // 1000 ms on one processor gives 20 percent.
        table().table[1].cpu_ms += 100 * static_cast<std::uint64_t>(tick);
        table().table[2].memory += 1000;
        // Parent and memory change while name, path and start time stay, so a scanner that kept
        // whole entries would fail here.
        table().table[2].parent = static_cast<std::uint32_t>(tick);
        auto entries = scan_processes(scanner);
        auto fresh = new_process_scanner(table(), clock);
        auto cold = scan_processes(fresh);
        ASSERT_EQ(entries.size(), cold.size());
        for (std::size_t i = 0; i < cold.size(); ++i)
            EXPECT_TRUE(entry_fields(entries[i]) == entry_fields(cold[i])) << cold[i].pid;
        EXPECT_FLOAT_EQ(entries[1].cpu, 10.0f * static_cast<float>(tick)) << "shares follow the CPU times";
        EXPECT_EQ(entries[2].app, "Das Spiel");
    }
}

// A pid that another process or program took over gets that one's name, class, note and display
// name, never those of the process before it.
TEST_F(ProcessTest, APidTakenOverGetsTheFactsOfItsNewProcess) {
    struct Case {
        const char* what;
        ProcessInfo after;
        ProgramClass program_class;
        const char* app;
    };
    // each row after the first changes one of what the texts are made from
    const Case cases[] = {
        {"new process, other program",
         {.pid = 9, .name = "svchost.exe", .path = "C:\\Windows\\svchost.exe", .started_at = 200},
         ProgramClass::protected_,
         "svchost"},
        {"other name",
         {.pid = 9, .name = "Spiel.exe", .path = "C:\\Spotify\\Spotify.exe", .started_at = 100},
         ProgramClass::unknown,
         "Spiel"},
        {"no path now",
         {.pid = 9, .name = "Spotify.exe", .path = std::nullopt, .started_at = 100},
         ProgramClass::protected_,
         "Spotify"},
        {"other path",
         {.pid = 9, .name = "Spotify.exe", .path = "C:\\Windows\\Spotify.exe", .started_at = 100},
         ProgramClass::protected_,
         "Spotify"},
        {"other user",
         {.pid = 9, .name = "Spotify.exe", .path = "C:\\Spotify\\Spotify.exe", .started_at = 100, .session = 0},
         ProgramClass::protected_,
         "Spotify"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        table().table = {{.pid = 9, .name = "Spotify.exe", .path = "C:\\Spotify\\Spotify.exe", .started_at = 100}};
        auto scanner = new_process_scanner(table(), clock);
        // Makes sure the scanner has already stored the facts of the first process; otherwise the
        // second scan would prove nothing about replacing them.
        ASSERT_EQ(scan_processes(scanner).at(0).program_class, ProgramClass::known);
        table().table = {c.after};
        auto entry = scan_processes(scanner).at(0);
        auto fresh = new_process_scanner(table(), clock);
        EXPECT_TRUE(entry_fields(entry) == entry_fields(scan_processes(fresh).at(0)));
        EXPECT_EQ(entry.program_class, c.program_class);
        EXPECT_EQ(entry.app, c.app);
    }
}

TEST_F(ProcessTest, EndedProcessesLeaveTheScanner) {
    table().table = {{.pid = 2, .name = "a.exe", .path = "C:\\a.exe"},
                     {.pid = 3, .name = "b.exe", .path = "C:\\b.exe"},
                     {.pid = 0, .name = "Idle"}};
    auto scanner = new_process_scanner(table(), clock);
    scan_processes(scanner);
    EXPECT_EQ(scanner.known.size(), 2u) << "pid 0 is no process of the list";
    table().remove(2);
    scan_processes(scanner);
    EXPECT_FALSE(scanner.known.contains(2));
    EXPECT_TRUE(scanner.known.contains(3));
    // An empty table must clear the kept facts too, rather than be passed over as nothing to do.
    table().table.clear();
    scan_processes(scanner);
    EXPECT_TRUE(scanner.known.empty());
}

TEST_F(ProcessTest, EntryJson) {
    ProcessEntry e{.pid = 7,
                   .parent = std::nullopt,
                   .name = "a.exe",
                   .app = "A",
                   .cpu = 1.5f,
                   .memory = 10,
                   .started_at = 20,
                   .program_class = ProgramClass::known,
                   .note = "n",
                   .path = "C:\\a.exe"};
    // The path is not part of the output, and a missing parent is written as null instead of being
    // dropped.
    EXPECT_EQ(base::json::write_compact(write_json(e)),
              R"({"pid":7,"parent":null,"name":"a.exe","app":"A","cpu":1.5,"memory":10,"startedAt":20,)"
              R"("class":"known","note":"n"})");
    // JSON has no way to write infinity, so such a share becomes null.
    e.cpu = std::numeric_limits<float>::infinity();
    EXPECT_EQ(write_json(e)["cpu"], base::json::Value(nullptr));
}

TEST_F(ProcessTest, FileVersionPrefersTheProductVersion) {
    sim->set_version_string("C:\\t.exe", "FileVersion", "1.0.0.1");
    EXPECT_EQ(file_version("C:\\t.exe"), "1.0.0.1");
    // Both strings now exist, so this shows the preference and the trimming of blanks at once; the
    // check before it covers the fallback to FileVersion.
    sim->set_version_string("C:\\t.exe", "ProductVersion", " 2.5 ");
    EXPECT_EQ(file_version("C:\\t.exe"), "2.5");
    EXPECT_EQ(file_version("C:\\none.exe"), std::nullopt);
}

} // namespace
} // namespace pelvaro::system
