/*
 * Sums what each program uses while a run records, ranks the programs, draws German findings from
 * the run and prints the report. During the run track_usage folds one process scan at a time into
 * the tracker; afterwards finish_usage divides the sums by the number of scans. derive_findings
 * combines that ranked list with the raw samples, and usage_report prints the findings and
 * programs stored in the benchmark. Loads can be NaN, so the values that are compared or sorted
 * get a defined rank first. suggested_measure stands apart: it reads a current setting of the
 * machine.
 */
#include "core/bench/usage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/system/measures/measures.hpp"

namespace pelvaro::bench {
namespace {

// Scales bytes in usage_score, where one GiB weighs as much as one percent of CPU.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// Two more than kNameChars, so even a name cut to full length keeps two blanks before the next
// column.
constexpr std::size_t kNameWidth = 38;
constexpr std::size_t kNameChars = 36;

// One program's totals within a single sample. Its processes are added up here first, so that the
// peaks in UsageGroup compare whole programs and not single processes.
struct SampleEntry {
    double cpu = 0;
    std::uint64_t memory = 0;
    std::uint64_t processes = 0;
};

// Converting a double outside the target range to an integer is undefined, so both ends are cut
// off before the cast.
std::uint64_t saturating_bytes(double value) {
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0))
        return 0;
    // This is 2^64. The largest 64-bit integer has no exact double and would round up to this
    // value, so the test is made against it with >=.
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// A score that orders: a load that cannot be computed ranks last.
double usage_score(const AppUsage& usage) {
    // An average of 12 % CPU and 3 GiB scores 15.
    double score = usage.cpu_avg + static_cast<double>(usage.memory_avg) / kGiB;
    // NaN compares false with everything, which would break the strict ordering the sort relies
    // on.
    return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score;
}

// The same ranking of NaN as in usage_score, for a bare CPU average.
double order_key(double value) {
    return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value;
}

// The largest present value; NaN passes over, none gives 0.
template <class Get> double largest(std::span<const Sample> samples, Get get) {
    double result = 0;
    bool any = false;
    for (const auto& sample : samples) {
        std::optional<double> value = get(sample);
        if (!value || std::isnan(*value))
            continue;
        // The flag lets the first value replace the starting 0 even when it is negative: -5 and -3
        // give -3, not 0.
        if (!any || *value > result)
            result = *value;
        any = true;
    }
    return result;
}

// The mean of the present values; none gives none.
template <class Get> std::optional<double> mean(std::span<const Sample> samples, Get get) {
    double sum = 0;
    // Counts only samples that have a value, so 80, none and 90 average to 85.
    std::size_t count = 0;
    for (const auto& sample : samples)
        if (std::optional<double> value = get(sample)) {
            sum += *value;
            ++count;
        }
    if (count == 0)
        return std::nullopt;
    return sum / static_cast<double>(count);
}

// Cuts UTF-8 text after max_chars characters, never inside one. Shorter text comes back whole.
std::string first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character; only the first byte of each character
        // is counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // Here i is the first byte of the character that no longer fits. For "äbc" and a limit of
        // 2 that is byte 3, which leaves "äb".
        if (count == max_chars)
            return std::string(text.substr(0, i));
        ++count;
    }
    return std::string(text);
}

// Widths count characters, not bytes, so umlauts do not shift the columns. Text that is already
// wider stays uncut.
std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    std::size_t chars = base::scalar_count(text);
    if (chars < width)
        out.append(width - chars, ' ');
    return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
    std::size_t chars = base::scalar_count(text);
    std::string out;
    if (chars < width)
        out.append(width - chars, ' ');
    out += text;
    return out;
}

// The class texts are the ones track_usage stores; whatever is not listed, "unknown" included,
// reads "unbekannt".
std::string_view class_label(std::string_view program_class) {
    if (program_class == "game")
        return "Spiel";
    if (program_class == "known")
        return "bekannt";
    if (program_class == "protected")
        return "geschützt";
    return "unbekannt";
}

} // namespace

// Works in two passes: the first adds up this scan's processes per program, the second folds those
// sums into the run. Two processes of one program at 10 % and 15 % therefore count as a peak of 25
// %.
void track_usage(UsageTracker& tracker, std::span<const system::ProcessEntry> processes,
                 std::span<const std::string> games) {
    // Counted even when no process is passed, because finish_usage divides by it.
    ++tracker.samples;
    std::unordered_map<std::string, SampleEntry> sample;
    for (const auto& process : processes) {
        bool is_game = std::ranges::any_of(
            games, [&](const std::string& game) { return base::ascii_equal_ignore_case(process.name, game); });
        // A match with the games list overrides the class the scan gave the process.
        std::string program_class = is_game ? "game" : std::string(system::program_class_name(process.program_class));
        // The class is part of the key, so an app whose processes fall into different classes gets
        // a separate group for each.
        std::string key = process.app + "|" + program_class;

        SampleEntry& entry = sample[key];
        entry.cpu += static_cast<double>(process.cpu);
        entry.memory += process.memory;
        entry.processes += 1;

        // The key may be moved from here on, which is why the per-sample entry is looked up
        // before.
        auto [group, added] = tracker.groups.try_emplace(std::move(key));
        // The first process seen supplies the class and the note for the whole run; only exe can
        // change later.
        if (added) {
            group->second.exe = process.name;
            group->second.program_class = std::move(program_class);
            group->second.note = process.note;
        }
        // Strictly greater, so among processes of equal size the earlier one keeps its name in
        // exe.
        if (process.memory > group->second.largest_process_memory) {
            group->second.largest_process_memory = process.memory;
            group->second.exe = process.name;
        }
    }
    for (const auto& [key, entry] : sample) {
        // The group exists already, since the first pass created it for every key in the sample.
        UsageGroup& group = tracker.groups[key];
        group.cpu_sum += entry.cpu;
        // Summed as a double so that a long run cannot overflow a 64-bit integer; saturating_bytes
        // converts the average back.
        group.memory_sum += static_cast<double>(entry.memory);
        if (entry.cpu > group.cpu_max) // a NaN load never counts as the highest
            group.cpu_max = entry.cpu;
        group.memory_max = std::max(group.memory_max, entry.memory);
        group.most_processes = std::max(group.most_processes, entry.processes);
    }
}

std::vector<AppUsage> finish_usage(const UsageTracker& tracker) {
    // At least 1, so an unused tracker does not divide by zero. A program at 20 % in 3 of 10
    // samples averages 6 %.
    const double n = std::max<std::uint32_t>(tracker.samples, 1);
    std::vector<AppUsage> apps;
    apps.reserve(tracker.groups.size());
    for (const auto& [key, group] : tracker.groups) {
        AppUsage usage;
        // Searches from the end because the class was appended last; a bar within the display name
        // then stays part of the name.
        usage.app = key.substr(0, key.rfind('|'));
        usage.exe = group.exe;
        usage.program_class = group.program_class;
        usage.note = group.note;
        usage.cpu_avg = group.cpu_sum / n;
        usage.cpu_max = group.cpu_max;
        usage.memory_avg = saturating_bytes(group.memory_sum / n);
        usage.memory_max = group.memory_max;
        usage.processes = group.most_processes;
        apps.push_back(std::move(usage));
    }
    // Programs with equal scores keep the order of the hash map, which is unspecified.
    std::ranges::stable_sort(apps,
                             [](const AppUsage& a, const AppUsage& b) { return usage_score(a) > usage_score(b); });
    // Cut only after sorting, so the lowest scores are the ones dropped.
    if (apps.size() > kMaxUsageApps)
        apps.resize(kMaxUsageApps);
    return apps;
}

// "game" and "protected" stay out, which keeps the game's own load out of the background sum.
bool is_other_program(const AppUsage& usage) {
    return usage.program_class == "known" || usage.program_class == "unknown";
}

Finding make_finding(std::string_view tone, std::string_view title, std::string_view text) {
    return Finding{std::string(tone), std::string(title), std::string(text)};
}

std::vector<Finding> derive_findings(std::span<const Sample> samples, std::span<const AppUsage> apps,
                                     const MemoryTotals& totals, bool game_found) {
    std::vector<Finding> findings;
    // Besides having nothing to report, this keeps the RAM average below from dividing by zero.
    if (samples.empty())
        return findings;

    // Needs the game and at least one GPU reading; then exactly one of the four findings below is
    // added.
    if (auto gpu = mean(samples, [](const Sample& s) { return s.gpu; }); game_found && gpu) {
        const double gpu_avg = *gpu;
        const double core_avg = mean(samples, [](const Sample& s) { return s.core; }).value_or(0);
        // The order of the tests matters. A GPU at 50 % counts as idle only if the core average is
        // below 60 too; with a core at 80 % it falls through to the third case. From 90 up to 95
        // the load counts as balanced.
        if (gpu_avg >= 95)
            findings.push_back(make_finding(
                "info", "Die Grafikkarte ist am Limit",
                fmt::format("GPU-Last im Schnitt {:.0f} %. Mehr FPS bringen niedrigere Grafikeinstellungen, "
                            "Auflösung oder DLSS. Hintergrundprogramme zu beenden hilft hier nur wenig.",
                            gpu_avg)));
        else if (gpu_avg < 60 && core_avg < 60)
            findings.push_back(make_finding(
                "info", "Das Spiel war kaum gefordert",
                fmt::format("GPU-Last im Schnitt {:.0f} %, stärkster CPU-Kern {:.0f} %. Das passt zu Menü, Pause "
                            "oder einem niedrigen FPS-Limit. Miss für ein Urteil in einer Runde.",
                            gpu_avg, core_avg)));
        else if (gpu_avg < 90)
            findings.push_back(make_finding(
                "info", "Die Grafikkarte hat noch Luft",
                fmt::format("GPU-Last im Schnitt {:.0f} %, stärkster CPU-Kern {:.0f} %. Dann bremst meist der "
                            "Prozessor oder ein FPS-Limit. Hier hilft es, Hintergrundprogramme zu beenden.",
                            gpu_avg, core_avg)));
        else
            findings.push_back(make_finding("ok", "CPU und GPU sind ausgewogen",
                                            fmt::format("GPU-Last im Schnitt {:.0f} %.", gpu_avg)));
    }

    // Points into apps, which outlives this list, so nothing is copied for sorting.
    std::vector<const AppUsage*> others;
    double background = 0;
    for (const auto& app : apps)
        if (is_other_program(app)) {
            others.push_back(&app);
            background += app.cpu_avg;
        }
    // The limit applies to the sum: three programs at 2 % each reach 6 % and warn, though none is
    // heavy alone.
    if (!others.empty() && background >= 5) {
        // Sorted again because finish_usage ranks by CPU plus memory, while the text names the
        // heaviest by CPU alone.
        std::ranges::stable_sort(
            others, [](const AppUsage* a, const AppUsage* b) { return order_key(a->cpu_avg) > order_key(b->cpu_avg); });
        std::string heaviest;
        for (std::size_t i = 0; i < others.size() && i < 3; ++i) {
            if (i > 0)
                heaviest += ", ";
            heaviest += fmt::format("{} ({:.1f} %)", others[i]->app, others[i]->cpu_avg);
        }
        findings.push_back(
            make_finding("warn", "Hohe Last im Hintergrund",
                         fmt::format("Programme neben dem Spiel brauchen zusammen {:.1f} % der CPU. Am meisten: {}.",
                                     background, heaviest)));
    }

    double ram_sum = 0;
    for (const auto& sample : samples)
        ram_sum += sample.ram_gb;
    const double ram_avg = ram_sum / static_cast<double>(samples.size());
    // The first test guards the division, as the total is 0 when unknown. An average of 27.5 of 32
    // GB is 0.859 and warns.
    if (totals.ram_total > 0 && ram_avg / totals.ram_total > 0.85)
        findings.push_back(make_finding("warn", "Arbeitsspeicher wird knapp",
                                        fmt::format("{:.1f} von {:.0f} GB belegt. Beende Programme mit hohem "
                                                    "Speicherbedarf aus der Liste.",
                                                    ram_avg, totals.ram_total)));

    // Unlike RAM this goes by the peak, so a single sample is enough: 7.5 of 8 GB is 0.9375 and
    // warns.
    const double vram_max = largest(samples, [](const Sample& s) { return s.vram_gb; });
    if (totals.vram_total && *totals.vram_total > 0 && vram_max / *totals.vram_total > 0.92)
        findings.push_back(make_finding(
            "warn", "Grafikspeicher fast voll",
            fmt::format("Bis zu {:.1f} von {:.1f} GB belegt. Eine niedrigere Texturqualität beugt Rucklern vor.",
                        vram_max, *totals.vram_total)));

    // Without any reading the result is 0, so a missing sensor does not raise a warning. The GPU
    // temperature below works the same way.
    const double cpu_temp_max = largest(samples, [](const Sample& s) { return s.cpu_temp; });
    if (cpu_temp_max >= 90)
        findings.push_back(make_finding("warn", "Prozessor wird sehr heiß",
                                        fmt::format("Bis zu {:.0f} °C. Prüfe Lüfter und Kühler.", cpu_temp_max)));

    const double gpu_temp_max = largest(samples, [](const Sample& s) { return s.gpu_temp; });
    if (gpu_temp_max >= 84)
        findings.push_back(
            make_finding("warn", "Grafikkarte wird sehr heiß",
                         fmt::format("Bis zu {:.0f} °C. Prüfe Lüfterkurve und Gehäuselüftung.", gpu_temp_max)));

    // Only the tone "warn" counts, so this finding can follow an "info" one about the graphics
    // card.
    if (std::ranges::none_of(findings, [](const Finding& f) { return f.tone == "warn"; }))
        findings.push_back(
            make_finding("ok", "Keine Auffälligkeiten",
                         "Hintergrundlast, Speicher und die verfügbaren Temperaturen liegen im normalen Bereich."));
    return findings;
}

std::optional<MeasureSuggestion> suggested_measure(const system::MeasureDef& measure) {
    // One reading serves both the check and the text, so the value shown is the one that was
    // judged.
    auto reading = system::read_measure(measure.id);
    if (!reading || reading->unavailable || system::is_measure_optimized(measure.id, reading->value))
        return std::nullopt;
    return MeasureSuggestion{std::string(measure.title), system::describe_measure_value(measure.id, reading->value),
                             std::string(measure.optimized_label)};
}

std::string usage_report(const Benchmark& benchmark, std::span<const MeasureSuggestion> suggestions) {
    std::string out;
    auto line = [&](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    line(benchmark.name);
    // The underline has one sign per character of the name, not per byte.
    line(std::string(base::scalar_count(benchmark.name), '='));
    line(fmt::format("Zeitpunkt: {}", benchmark.created_at));
    line(fmt::format("Dauer: {:.0f} s", benchmark.duration));
    if (benchmark.stats.avg_fps)
        line(fmt::format("Durchschnitt: {:.1f} FPS", *benchmark.stats.avg_fps));

    line("");
    line("Ergebnis");
    line("--------");
    for (const auto& finding : benchmark.findings)
        line(fmt::format("- {}: {}", finding.title, finding.text));

    line("");
    line("Programme");
    line("---------");
    // The heading widths match the cells below: 9 is a 7-wide number plus " %", and 10 is a 7-wide
    // number plus " MB".
    line(pad_right("Name", kNameWidth) + pad_left("CPU Ø", 9) + pad_left("CPU max", 9) + pad_left("RAM Ø", 10) +
         "  Einordnung");
    // Memory is divided as an integer, so it is shown in whole MB, rounded down.
    for (const auto& app : benchmark.apps)
        line(pad_right(first_chars(app.app, kNameChars), kNameWidth) + pad_left(fmt::format("{:.1f}", app.cpu_avg), 7) +
             " %" + pad_left(fmt::format("{:.1f}", app.cpu_max), 7) + " %" +
             pad_left(fmt::format("{}", app.memory_avg / 1'048'576), 7) + " MB  " +
             std::string(class_label(app.program_class)));

    line("");
    line("Mögliche Einstellungen");
    // The title has 22 characters but more bytes because of the umlaut, so the length is written
    // out.
    line(std::string(22, '-'));
    if (suggestions.empty())
        line("Alle verfügbaren Optimierungen sind schon gesetzt.");
    for (const auto& suggestion : suggestions)
        line(fmt::format("- {}: jetzt {}, empfohlen {}", suggestion.title, suggestion.current, suggestion.recommended));
    return out;
}

} // namespace pelvaro::bench
