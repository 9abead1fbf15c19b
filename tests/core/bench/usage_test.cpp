/*
 * Checks how process readings become per-program usage, how samples and usage become findings, and
 * how a finished benchmark is printed as text. Readings go round by round into a tracker through
 * track_usage, and finish_usage turns them into ranked groups. derive_findings takes such groups
 * together with samples, memory totals and a flag for a game, and usage_report lays out the result
 * as a German text. The stages are tested apart: the findings and report tests build their
 * AppUsage values by hand, so a fault in the tracker does not show up there. Small builders fill
 * in the fields a case needs and leave the others at their defaults.
 */
#include "core/bench/usage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pelvaro::bench {
namespace {

using system::ProcessEntry;
using system::ProgramClass;

// The 64-bit type matters: 123456789 * kMiB in the report test is about 1.3e14 and would overflow
// 32 bits.
constexpr std::uint64_t kMiB = 1024 * 1024;
// Stands for a sensor value that could not be computed. Each ordered comparison with it is false,
// so it must neither reach a limit nor displace a real maximum.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds one reading of one process. The defaults give an unclassified program without a note, so
// a test spells out a class or note where the grouping depends on it.
ProcessEntry process(std::string name, std::string app, float cpu, std::uint64_t memory,
                     ProgramClass program_class = ProgramClass::unknown, std::string note = "") {
    ProcessEntry e;
    e.name = std::move(name);
    e.app = std::move(app);
    e.cpu = cpu;
    e.memory = memory;
    e.program_class = program_class;
    e.note = std::move(note);
    return e;
}

// Looks up a group by name and class together, because one display name can occur under several
// classes. The result points into `apps`, so the vector must outlive it; nullptr means there is no
// such group.
const AppUsage* find_app(const std::vector<AppUsage>& apps, std::string_view name, std::string_view cls) {
    for (const auto& a : apps)
        if (a.app == name && a.program_class == cls)
            return &a;
    return nullptr;
}

TEST(UsageTracker, ProcessesOfOneProgramFormOneGroup) {
    UsageTracker tracker;
    // The names are lower case while the processes below are upper case. GAME.EXE folds to
    // game.exe and matches; GÄME.EXE folds to gÄme.exe, which differs from gäme.exe, so that
    // process keeps its class `known`.
    const std::vector<std::string> games = {"game.exe", "gäme.exe"};
    track_usage(tracker,
                std::vector{process("chrome-a.exe", "Chrome", 2, 300 * kMiB, ProgramClass::unknown, "Browser"),
                            process("chrome-b.exe", "Chrome", 3, 500 * kMiB, ProgramClass::unknown, "anders"),
                            process("chrome-c.exe", "Chrome", 1, 500 * kMiB),
                            process("GAME.EXE", "Spiel", 50, 100 * kMiB, ProgramClass::known),
                            process("GÄME.EXE", "Spiel", 1, kMiB, ProgramClass::known),
                            process("a.exe", "A|B", 1, kMiB, ProgramClass::protected_)},
                games);
    auto apps = finish_usage(tracker);
    // Chrome, Spiel as game, Spiel as known, and A|B: the class is part of the group's identity,
    // the executable and the note are not.
    ASSERT_EQ(apps.size(), 4u);

    const AppUsage* chrome = find_app(apps, "Chrome", "unknown");
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->processes, 3u);
    // Memory is summed over the group's processes within a round, 300 + 500 + 500 = 1300 MiB. With
    // a single round the average equals the maximum.
    EXPECT_EQ(chrome->memory_max, 1300 * kMiB);
    EXPECT_EQ(chrome->memory_avg, 1300 * kMiB);
    EXPECT_EQ(chrome->exe, "chrome-b.exe"); // the larger; an equal one later keeps it
    EXPECT_EQ(chrome->note, "Browser");     // of the process that made the group
    EXPECT_DOUBLE_EQ(chrome->cpu_avg, 6);

    // only ASCII letters fold
    EXPECT_TRUE(find_app(apps, "Spiel", "game"));
    // Folding serves the comparison alone; the executable is reported as it was read.
    EXPECT_EQ(find_app(apps, "Spiel", "game")->exe, "GAME.EXE");
    EXPECT_TRUE(find_app(apps, "Spiel", "known"));
    // a "|" in the display name stays part of it
    EXPECT_TRUE(find_app(apps, "A|B", "protected"));
    // ranked by CPU percent plus GiB
    EXPECT_EQ(apps[0].program_class, "game");
    // Chrome scores 6 + 1300/1024, about 7.3. The game is ahead with about 50.1, the other two
    // groups are behind with about 1.
    EXPECT_EQ(apps[1].app, "Chrome");
}

// Four rounds are tracked, and a program missing from a round counts as 0 there. The divisor is
// the number of rounds, not the number of times the program was seen.
TEST(UsageTracker, AveragesOverTheWholeRun) {
    UsageTracker tracker;
    const auto tool = process("tool.exe", "Tool", 10, 200 * kMiB);
    const auto idle = process("idle.exe", "Idle", 0, kMiB);
    track_usage(tracker, std::vector{tool}, {});
    track_usage(tracker, std::vector{idle}, {});
    track_usage(tracker, std::vector{tool, idle}, {});
    // a load that cannot be computed adds NaN to the sum but never becomes the highest
    track_usage(tracker, std::vector{process("idle.exe", "Idle", std::nanf(""), kMiB)}, {});
    auto apps = finish_usage(tracker);
    ASSERT_EQ(apps.size(), 2u);
    const AppUsage* t = find_app(apps, "Tool", "unknown");
    // (10 + 0 + 10 + 0) / 4 = 5, and for memory (200 + 0 + 200 + 0) / 4 = 100 MiB.
    EXPECT_DOUBLE_EQ(t->cpu_avg, 5);
    EXPECT_DOUBLE_EQ(t->cpu_max, 10);
    EXPECT_EQ(t->memory_avg, 100 * kMiB);
    EXPECT_EQ(t->memory_max, 200 * kMiB);
    // The process count is not added up over the rounds: Tool was seen in two of them with one
    // process each.
    EXPECT_EQ(t->processes, 1u);
    const AppUsage* i = find_app(apps, "Idle", "unknown");
    // One NaN makes the whole sum NaN, while the maximum stays at the 0 of the earlier rounds.
    EXPECT_TRUE(std::isnan(i->cpu_avg));
    EXPECT_EQ(i->cpu_max, 0);
    EXPECT_EQ(apps[0].app, "Tool"); // a NaN score ranks last
}

TEST(UsageTracker, EmptyAndCappedAtForty) {
    EXPECT_TRUE(finish_usage(UsageTracker{}).empty());

    UsageTracker tracker;
    std::vector<ProcessEntry> processes;
    // The distinct display names keep 50 groups apart although they share one executable. With no
    // memory the score is the CPU load alone, so the cap keeps loads 49 down to 10.
    for (int i = 0; i < 50; ++i)
        processes.push_back(process("p.exe", "Programm " + std::to_string(i), static_cast<float>(i), 0));
    track_usage(tracker, processes, {});
    auto apps = finish_usage(tracker);
    ASSERT_EQ(apps.size(), 40u);
    EXPECT_EQ(apps.front().app, "Programm 49");
    EXPECT_EQ(apps.back().app, "Programm 10");
}

// An omitted value stays nullopt, meaning not measured, which the averages treat differently from
// a measured 0.
Sample sample(std::optional<double> gpu = std::nullopt, std::optional<double> core = std::nullopt) {
    Sample s;
    s.gpu = gpu;
    s.core = core;
    return s;
}

// Sets just the average load, the figure the background finding adds up; the report test fills in
// maximum and memory itself.
AppUsage app(std::string name, std::string cls, double cpu) {
    AppUsage a;
    a.app = std::move(name);
    a.program_class = std::move(cls);
    a.cpu_avg = cpu;
    return a;
}

// Reduces findings to their titles in order, so the table below checks which findings appear and
// in what sequence. Their wording is checked separately in Texts.
std::vector<std::string> titles(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.title);
    return out;
}

// The closing finding when nothing gave a warning. A finding about the CPU and GPU balance does
// not suppress it, so both can appear together.
constexpr const char* kQuiet = "Keine Auffälligkeiten";

TEST(Findings, ThresholdsAtTheirEdges) {
    struct Case {
        const char* what;
        std::vector<Sample> samples;
        std::vector<AppUsage> apps;
        MemoryTotals totals;
        // Whether a game process was seen; without one the balance of CPU and GPU is not judged,
        // even at 99 % GPU load.
        bool game;
        std::vector<std::string> titles;
    };
    // Lets a case set single fields of an otherwise empty sample. The parameter is `auto` because
    // each lambda has a type of its own.
    auto with = [](auto change) {
        Sample s;
        change(s);
        return s;
    };
    // Most cases come in pairs on both sides of a limit. Average GPU load, background load and
    // temperatures trigger on reaching their limit, the two memory checks only above theirs: 17 of
    // 20 GB is exactly 85 % and stays quiet, 17.01 warns. Averages skip samples without a GPU
    // value: one empty sample and one at 96 give 96, not 48.
    const std::vector<Case> cases = {
        {"no samples: nothing at all", {}, {app("x", "unknown", 50)}, {.ram_total = 1}, true, {}},
        {"GPU 95: at the limit", {sample(95)}, {}, {}, true, {"Die Grafikkarte ist am Limit", kQuiet}},
        {"GPU 94.9: balanced", {sample(94.9)}, {}, {}, true, {"CPU und GPU sind ausgewogen", kQuiet}},
        {"GPU 90: balanced", {sample(89), sample(91)}, {}, {}, true, {"CPU und GPU sind ausgewogen", kQuiet}},
        {"GPU 89.9: room left", {sample(89.9, 99)}, {}, {}, true, {"Die Grafikkarte hat noch Luft", kQuiet}},
        {"GPU 59, core 60: room left", {sample(59, 60)}, {}, {}, true, {"Die Grafikkarte hat noch Luft", kQuiet}},
        {"GPU 59, core 59.9: hardly used", {sample(59, 59.9)}, {}, {}, true, {"Das Spiel war kaum gefordert", kQuiet}},
        {"GPU 60, core 10: room left", {sample(60, 10)}, {}, {}, true, {"Die Grafikkarte hat noch Luft", kQuiet}},
        {"no core values count as 0", {sample(50)}, {}, {}, true, {"Das Spiel war kaum gefordert", kQuiet}},
        {"only samples with a GPU value count",
         {sample(), sample(96)},
         {},
         {},
         true,
         {"Die Grafikkarte ist am Limit", kQuiet}},
        {"no GPU values: no balance", {sample(), sample()}, {}, {}, true, {kQuiet}},
        {"no game process: no balance", {sample(99)}, {}, {}, false, {kQuiet}},
        {"background 5.0",
         {sample()},
         {app("a", "known", 2.5), app("b", "unknown", 2.5)},
         {},
         false,
         {"Hohe Last im Hintergrund"}},
        {"background 4.99", {sample()}, {app("a", "known", 2.5), app("b", "unknown", 2.49)}, {}, false, {kQuiet}},
        {"the game and protected programs are no background",
         {sample()},
         {app("g", "game", 80), app("p", "protected", 30), app("b", "unknown", 4.9), app("c", "other", 9)},
         {},
         false,
         {kQuiet}},
        {"memory at exactly 85 %", {with([](Sample& s) { s.ram_gb = 17; })}, {}, {.ram_total = 20}, false, {kQuiet}},
        {"memory above 85 %",
         {with([](Sample& s) { s.ram_gb = 17.01; })},
         {},
         {.ram_total = 20},
         false,
         {"Arbeitsspeicher wird knapp"}},
        {"memory total 0", {with([](Sample& s) { s.ram_gb = 13.7; })}, {}, {.ram_total = 0}, false, {kQuiet}},
        {"graphics memory at 92 %", {with([](Sample& s) { s.vram_gb = 23; })}, {}, {.vram_total = 25}, false, {kQuiet}},
        {"graphics memory above 92 %",
         {with([](Sample& s) { s.vram_gb = 23.01; }), with([](Sample& s) { s.vram_gb = kNaN; })},
         {},
         {.vram_total = 25},
         false,
         {"Grafikspeicher fast voll"}},
        {"graphics memory without a total", {with([](Sample& s) { s.vram_gb = 9.9; })}, {}, {}, false, {kQuiet}},
        {"CPU 90 °C and GPU 84 °C",
         {with([](Sample& s) { s.cpu_temp = 90; }), with([](Sample& s) { s.gpu_temp = 84; })},
         {},
         {},
         false,
         {"Prozessor wird sehr heiß", "Grafikkarte wird sehr heiß"}},
        {"CPU 89.9 °C and GPU 83.9 °C, NaN passed over",
         {with([](Sample& s) {
              s.cpu_temp = 89.9;
              s.gpu_temp = 83.9;
          }),
          with([](Sample& s) {
              // The NaN sample follows the real one, so the maxima must stay at 89.9 and 83.9,
              // just below the limits of 90 and 84.
              s.cpu_temp = kNaN;
              s.gpu_temp = kNaN;
          })},
         {},
         {},
         false,
         {kQuiet}},
        {"a warning drops the closing finding",
         {with([](Sample& s) {
             // The GPU load alone would leave the closing finding in place; the 95 °C warning is
             // what removes it.
             s.gpu = 99;
             s.gpu_temp = 95;
         })},
         {},
         {},
         true,
         {"Die Grafikkarte ist am Limit", "Grafikkarte wird sehr heiß"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(titles(derive_findings(c.samples, c.apps, c.totals, c.game)), c.titles);
    }
}

TEST(Findings, Texts) {
    // The values are spread over two samples, so each finding has to pick up its figure from
    // whichever sample carries it.
    std::vector<Sample> samples(2);
    samples[0].gpu = 72.4;
    samples[0].core = 88.4;
    samples[0].ram_gb = 14.04;
    samples[0].vram_gb = 7.46;
    samples[0].cpu_temp = 91.6;
    samples[1].ram_gb = 14.0;
    samples[1].gpu_temp = 86.4;
    const std::vector<AppUsage> apps = {app("Discord", "known", 1.24), app("Steam", "unknown", 3.04),
                                        app("Spiel", "game", 90), app("Updater", "unknown", 0.5),
                                        app("Chrome", "unknown", 3.04)};
    // 14.04 of 15.9 GB is about 88 % and 7.46 of 8 GB about 93 %, so both memory warnings appear.
    auto findings = derive_findings(samples, apps, {.ram_total = 15.9, .vram_total = 8}, true);
    ASSERT_EQ(findings.size(), 6u);
    EXPECT_EQ(findings[0],
              make_finding("info", "Die Grafikkarte hat noch Luft",
                           "GPU-Last im Schnitt 72 %, stärkster CPU-Kern 88 %. Dann bremst meist der "
                           "Prozessor oder ein FPS-Limit. Hier hilft es, Hintergrundprogramme zu beenden."));
    // The sum is 1.24 + 3.04 + 0.5 + 3.04 = 7.82, without the game. Three programs are named at
    // most here: Updater counts in the sum but is left out of the text, and Steam and Chrome,
    // equal at 3.04, keep their input order.
    EXPECT_EQ(findings[1], make_finding("warn", "Hohe Last im Hintergrund",
                                        "Programme neben dem Spiel brauchen zusammen 7.8 % der CPU. Am meisten: "
                                        "Steam (3.0 %), Chrome (3.0 %), Discord (1.2 %)."));
    EXPECT_EQ(findings[2], make_finding("warn", "Arbeitsspeicher wird knapp",
                                        "14.0 von 16 GB belegt. Beende Programme mit hohem Speicherbedarf aus der "
                                        "Liste."));
    EXPECT_EQ(findings[3],
              make_finding("warn", "Grafikspeicher fast voll",
                           "Bis zu 7.5 von 8.0 GB belegt. Eine niedrigere Texturqualität beugt Rucklern vor."));
    EXPECT_EQ(findings[4], make_finding("warn", "Prozessor wird sehr heiß", "Bis zu 92 °C. Prüfe Lüfter und Kühler."));
    EXPECT_EQ(findings[5], make_finding("warn", "Grafikkarte wird sehr heiß",
                                        "Bis zu 86 °C. Prüfe Lüfterkurve und Gehäuselüftung."));

    // One empty sample is needed, since an empty list of samples yields no findings at all.
    auto quiet = derive_findings(std::vector<Sample>(1), {}, {}, false);
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0], make_finding("ok", "Keine Auffälligkeiten",
                                     "Hintergrundlast, Speicher und die verfügbaren Temperaturen liegen im normalen "
                                     "Bereich."));
    // 92.5 is an exact tie in binary, and formatting rounds it to the even 92 instead of 93.
    EXPECT_EQ(derive_findings(std::vector{sample(92.5)}, {}, {}, true)[0].text, "GPU-Last im Schnitt 92 %.");
}

// The class string alone decides, compared with its exact case; the load of 0 plays no part.
TEST(Findings, OtherPrograms) {
    EXPECT_TRUE(is_other_program(app("a", "known", 0)));
    EXPECT_TRUE(is_other_program(app("a", "unknown", 0)));
    EXPECT_FALSE(is_other_program(app("a", "game", 0)));
    EXPECT_FALSE(is_other_program(app("a", "protected", 0)));
    EXPECT_FALSE(is_other_program(app("a", "Known", 0)));
}

TEST(UsageReport, Layout) {
    Benchmark b;
    b.name = "Prüfung Ø";
    b.created_at = "2024-05-01T18:30:05+02:00";
    b.duration = 59.6;
    b.stats.avg_fps = 143.26;
    b.findings = {make_finding("warn", "Hohe Last", "Viel los."), make_finding("ok", "Gut", "Alles ruhig.")};
    AppUsage game = app("Müll-Überwacher", "game", 12.34);
    game.cpu_max = 40;
    // The extra byte checks that a fraction of a MiB does not push the figure up to 1537.
    game.memory_avg = 1536 * kMiB + 1;
    AppUsage long_name = app("Ein sehr langer Programmname mit Ümlauten", "known", 0.05);
    long_name.cpu_max = 100;
    // Nine digits are wider than the column. The number is printed in full and runs up against the
    // CPU maximum instead of being cut.
    long_name.memory_avg = 123456789 * kMiB;
    // The report keeps the given order: Dienst at 0 % stays ahead of Neu at 1 %.
    b.apps = {game, long_name, app("Dienst", "protected", 0), app("Neu", "unbekannt", 1)};
    const std::vector<MeasureSuggestion> suggestions = {{"Spielmodus", "Aus", "An"},
                                                        {"Energiesparplan", "Ausbalanciert", "Höchstleistung"}};

    // Widths count characters, not UTF-8 bytes: "Prüfung Ø" has 9 characters in 11 bytes and gets
    // 9 equals signs, and the long name is cut after 36 characters without splitting an umlaut.
    // Lines end in CRLF, including the last.
    const std::string expected = "Prüfung Ø\r\n"
                                 "=========\r\n"
                                 "Zeitpunkt: 2024-05-01T18:30:05+02:00\r\n"
                                 "Dauer: 60 s\r\n"
                                 "Durchschnitt: 143.3 FPS\r\n"
                                 "\r\n"
                                 "Ergebnis\r\n"
                                 "--------\r\n"
                                 "- Hohe Last: Viel los.\r\n"
                                 "- Gut: Alles ruhig.\r\n"
                                 "\r\n"
                                 "Programme\r\n"
                                 "---------\r\n"
                                 "Name                                      CPU Ø  CPU max     RAM Ø  Einordnung\r\n"
                                 "Müll-Überwacher                          12.3 %   40.0 %   1536 MB  Spiel\r\n"
                                 "Ein sehr langer Programmname mit Üml      0.1 %  100.0 %123456789 MB  bekannt\r\n"
                                 "Dienst                                    0.0 %    0.0 %      0 MB  geschützt\r\n"
                                 "Neu                                       1.0 %    0.0 %      0 MB  unbekannt\r\n"
                                 "\r\n"
                                 "Mögliche Einstellungen\r\n"
                                 "----------------------\r\n"
                                 "- Spielmodus: jetzt Aus, empfohlen An\r\n"
                                 "- Energiesparplan: jetzt Ausbalanciert, empfohlen Höchstleistung\r\n";
    EXPECT_EQ(usage_report(b, suggestions), expected);
}

// With avg_fps left at its default the FPS line is dropped, whereas an empty creation time keeps
// its label. Without suggestions a sentence takes the place of the list under the same heading.
TEST(UsageReport, AnalysisWithoutSuggestions) {
    Benchmark b;
    b.name = "Analyse";
    b.duration = 30.4;
    const std::string report = usage_report(b, {});
    EXPECT_EQ(report.find("Durchschnitt"), report.npos);
    EXPECT_TRUE(report.starts_with("Analyse\r\n=======\r\nZeitpunkt: \r\nDauer: 30 s\r\n\r\nErgebnis\r\n"));
    EXPECT_TRUE(report.ends_with("----------------------\r\nAlle verfügbaren Optimierungen sind schon gesetzt.\r\n"));
}

} // namespace
} // namespace pelvaro::bench
