#include "core/bench/benchmark.hpp"

#include <cmath>

namespace pelvaro::bench {
namespace {

using base::json::Need;
using base::json::Value;

template <class Self, class F> void stats_fields(Self& s, F&& field) {
    field("frames", s.frames);
    field("avgFps", s.avg_fps);
    field("low1", s.low1);
    field("low01", s.low01);
    field("minFps", s.min_fps);
    field("maxFps", s.max_fps);
    field("frametimeAvg", s.frametime_avg);
    field("frametimeP99", s.frametime_p99);
    field("longest", s.longest);
}

template <class Self, class F> void sample_fields(Self& s, F&& field) {
    field("t", s.t);
    field("cpu", s.cpu);
    field("ramGb", s.ram_gb);
    field("gpu", s.gpu);
    field("cpuTemp", s.cpu_temp);
    field("gpuTemp", s.gpu_temp);
    field("core", s.core);
    field("vramGb", s.vram_gb);
}

template <class Self, class F> void conditions_fields(Self& c, F&& field) {
    field("os", c.os);
    field("cpu", c.cpu);
    field("gpu", c.gpu);
    field("driver", c.driver);
    field("powerPlan", c.power_plan);
    field("measures", c.measures);
    field("background", c.background);
    field("appVersion", c.app_version);
}

template <class Self, class F> void usage_fields(Self& u, F&& field) {
    field("app", u.app, Need::required);
    field("exe", u.exe, Need::required);
    field("class", u.program_class, Need::required);
    field("note", u.note, Need::required);
    field("cpuAvg", u.cpu_avg, Need::required);
    field("cpuMax", u.cpu_max, Need::required);
    field("memoryAvg", u.memory_avg, Need::required);
    field("memoryMax", u.memory_max, Need::required);
    field("processes", u.processes, Need::required);
}

template <class Self, class F> void finding_fields(Self& f, F&& field) {
    field("tone", f.tone, Need::required);
    field("title", f.title, Need::required);
    field("text", f.text, Need::required);
}

template <class Self, class F> void benchmark_fields(Self& b, F&& field) {
    field("id", b.id);
    field("name", b.name);
    field("createdAt", b.created_at);
    field("game", b.game);
    field("profileId", b.profile_id);
    field("profileName", b.profile_name);
    field("source", b.source);
    field("duration", b.duration);
    field("stats", b.stats);
    field("samples", b.samples);
    field("conditions", b.conditions);
    field("notes", b.notes);
    field("apps", b.apps);
    field("findings", b.findings);
}

void make_finite(double& value) {
    if (!std::isfinite(value))
        value = 0;
}

void make_finite(std::optional<double>& value) {
    if (value && !std::isfinite(*value))
        value.reset();
}

Stats finite(Stats s) {
    for (auto* v :
         {&s.avg_fps, &s.low1, &s.low01, &s.min_fps, &s.max_fps, &s.frametime_avg, &s.frametime_p99, &s.longest})
        make_finite(*v);
    return s;
}

Sample finite(Sample s) {
    for (auto* v : {&s.t, &s.cpu, &s.ram_gb})
        make_finite(*v);
    for (auto* v : {&s.gpu, &s.cpu_temp, &s.gpu_temp, &s.core, &s.vram_gb})
        make_finite(*v);
    return s;
}

AppUsage finite(AppUsage u) {
    make_finite(u.cpu_avg);
    make_finite(u.cpu_max);
    return u;
}

// A number beyond the double range reads as an infinity, which no record keeps: it would be
// written as 0 and read back as another record.
template <class Reader> struct FiniteReader {
    Reader& reader;

    template <class M> void operator()(std::string_view key, M& member, Need need = Need::defaulted) {
        reader(key, member, need);
        if (reader.error)
            return;
        bool finite = true;
        if constexpr (std::is_same_v<M, double>)
            finite = std::isfinite(member);
        else if constexpr (std::is_same_v<M, std::optional<double>>)
            finite = !member || std::isfinite(*member);
        if (!finite)
            reader.error = base::json::detail::with_context(key, base::json::json_error("number out of range"));
    }
};

template <class Record, class Describe>
Result<void> read_into(const Value& value, std::string_view name, Record& out, Describe&& describe) {
    Record record{};
    TRY(base::json::read_record(value, {.name = name}, [&](auto& field) {
        if constexpr (requires { field.error; }) {
            FiniteReader<std::remove_reference_t<decltype(field)>> finite{field};
            describe(record, finite);
        } else {
            describe(record, field);
        }
    }));
    out = std::move(record);
    return {};
}

} // namespace

Result<void> read_json(const Value& value, Stats& out) {
    return read_into(value, "Stats", out, [](auto& r, auto& f) { stats_fields(r, f); });
}
Result<void> read_json(const Value& value, Sample& out) {
    return read_into(value, "Sample", out, [](auto& r, auto& f) { sample_fields(r, f); });
}
Result<void> read_json(const Value& value, Conditions& out) {
    return read_into(value, "Conditions", out, [](auto& r, auto& f) { conditions_fields(r, f); });
}
Result<void> read_json(const Value& value, AppUsage& out) {
    return read_into(value, "AppUsage", out, [](auto& r, auto& f) { usage_fields(r, f); });
}
Result<void> read_json(const Value& value, Finding& out) {
    return read_into(value, "Finding", out, [](auto& r, auto& f) { finding_fields(r, f); });
}
Result<void> read_json(const Value& value, Benchmark& out) {
    return read_into(value, "Benchmark", out, [](auto& r, auto& f) { benchmark_fields(r, f); });
}

Value write_json(const Stats& stats) {
    auto s = finite(stats);
    return base::json::write_record([&](auto& field) { stats_fields(s, field); });
}
Value write_json(const Sample& sample) {
    auto s = finite(sample);
    return base::json::write_record([&](auto& field) { sample_fields(s, field); });
}
Value write_json(const Conditions& conditions) {
    return base::json::write_record([&](auto& field) { conditions_fields(conditions, field); });
}
Value write_json(const AppUsage& usage) {
    auto u = finite(usage);
    return base::json::write_record([&](auto& field) { usage_fields(u, field); });
}
Value write_json(const Finding& finding) {
    return base::json::write_record([&](auto& field) { finding_fields(finding, field); });
}
Value write_json(const Benchmark& benchmark) {
    auto b = finite_benchmark(benchmark);
    return base::json::write_record([&](auto& field) { benchmark_fields(b, field); });
}

Result<Benchmark> read_benchmark(std::string_view text) {
    auto value = TRY(base::json::parse(text));
    Benchmark benchmark;
    TRY(read_json(value, benchmark));
    return benchmark;
}

std::string write_benchmark(const Benchmark& benchmark) {
    return base::json::write_compact(write_json(benchmark));
}

Benchmark finite_benchmark(Benchmark benchmark) {
    make_finite(benchmark.duration);
    benchmark.stats = finite(std::move(benchmark.stats));
    for (auto& sample : benchmark.samples)
        sample = finite(std::move(sample));
    for (auto& usage : benchmark.apps)
        usage = finite(std::move(usage));
    return benchmark;
}

} // namespace pelvaro::bench
