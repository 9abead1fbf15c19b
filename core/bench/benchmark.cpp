/*
 * Converts benchmark records between structs and JSON. One field list per record type drives the
 * JSON reader, the JSON writer and FormChecker, which tests whether a parsed value already has the
 * shape the writer would produce. Reading refuses numbers that are not finite, and writing
 * replaces them, so the two directions agree. read_benchmark_value joins both: it parses, reads
 * the record, and returns the parsed value itself if FormChecker accepts it, or else a freshly
 * written one.
 */
#include "core/bench/benchmark.hpp"

#include <cmath>

namespace pelvaro::bench {
namespace {

using base::json::Need;
using base::json::Value;

// Self is deduced const or not, so one list serves reading into a record as well as writing and
// checking it. The call order is the key order FormChecker expects; after a change here, stored
// texts of the former shape that still read no longer match, and read_benchmark_value writes them
// again.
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

// Need::required makes a missing key an error instead of leaving the default, so a new field added
// this way would make stored texts without it unreadable.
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

// FormChecker picks written_form by member type, so a member of a new type needs an overload there
// as well as its JSON conversions.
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

// A required number has no absent state, so 0 stands in for NaN and infinity.
void make_finite(double& value) {
    if (!std::isfinite(value))
        value = 0;
}

void make_finite(std::optional<double>& value) {
    if (value && !std::isfinite(*value))
        value.reset();
}

Stats finite(Stats s) {
    // frames is not in the list because it is an integer, which has no NaN or infinity.
    for (auto* v :
         {&s.avg_fps, &s.low1, &s.low01, &s.min_fps, &s.max_fps, &s.frametime_avg, &s.frametime_p99, &s.longest})
        make_finite(*v);
    return s;
}

Sample finite(Sample s) {
    // Two loops because a braced list needs one element type: plain doubles here, optional ones
    // below. The overload of make_finite then decides between 0 and absent.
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
    // A reference to the reader that does the work, so the wrapper must not outlive it.
    Reader& reader;

    template <class M> void operator()(std::string_view key, M& member, Need need = Need::defaulted) {
        reader(key, member, need);
        // An error the reader has already set is kept, and the member is not examined.
        if (reader.error)
            return;
        bool finite = true;
        // Chosen at compile time by member type; integers, texts and nested records pass this test
        // unexamined. The read_json of a nested record goes through read_into as well and wraps
        // its own reader.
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
    // Filled apart from out, so a failed read returns through TRY with out untouched.
    Record record{};
    TRY(base::json::read_record(value, {.name = name}, [&](auto& field) {
        // The callback has to compile for different kinds of field object. One with an error
        // member is wrapped in FiniteReader; another kind gets the plain description.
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

// Whether a value read from a stored text is already what write_json gives for the record read
// from it: every field in order and nothing else, null for an absent value, each number of the
// kind written. The record was read from that value, so its texts and numbers are the value's.
bool written_form(const Value& value, double) {
    // An integer such as 60 fails here: a double member is written as a float value, so the record
    // has to be written again.
    return value.is_number_float();
}
bool written_form(const Value& value, std::uint64_t) {
    return value.is_number_unsigned();
}
bool written_form(const Value& value, const std::string&) {
    return value.is_string();
}
// Declared ahead for the templates below: argument-dependent lookup does not reach into this
// unnamed namespace, so an overload must be visible where they are defined.
template <class T> bool written_form(const Value& value, const std::optional<T>& member);
template <class T> bool written_form(const Value& value, const std::vector<T>& member);
bool written_form(const Value& value, const Stats& stats);
bool written_form(const Value& value, const Sample& sample);
bool written_form(const Value& value, const Conditions& conditions);
bool written_form(const Value& value, const AppUsage& usage);
bool written_form(const Value& value, const Finding& finding);

template <class T> bool written_form(const Value& value, const std::optional<T>& member) {
    // An empty optional can come from null or from a missing key; FormChecker notices the missing
    // key by its position.
    return member ? written_form(value, *member) : value.is_null();
}

template <class T> bool written_form(const Value& value, const std::vector<T>& member) {
    const auto* items = value.get_ptr<const Value::array_t*>();
    // Equal sizes also keep the index below in range for both lists.
    if (items == nullptr || items->size() != member.size())
        return false;
    for (std::size_t i = 0; i < member.size(); ++i)
        if (!written_form((*items)[i], member[i]))
            return false;
    return true;
}

struct FormChecker {
    // Refers into the JSON value being checked. Fields are matched by position, with index naming
    // the next member expected.
    const Value::object_t::Container& members;
    std::size_t index = 0;
    bool same = true;

    template <class M> void operator()(std::string_view key, const M& member, Need = Need::defaulted) {
        if (!same)
            return;
        // The bounds test comes first, so a record with too few keys fails without an access past
        // the end. The Need argument plays no part, since the writer puts out absent values too.
        same = index < members.size() && members[index].first == key && written_form(members[index].second, member);
        ++index;
    }
};

template <class Record, class Describe>
bool written_record(const Value& value, const Record& record, Describe&& describe) {
    const auto* object = value.get_ptr<const Value::object_t*>();
    if (object == nullptr)
        return false;
    // The object is viewed as its underlying container, which is indexed by position rather than
    // by key.
    FormChecker checker{static_cast<const Value::object_t::Container&>(*object)};
    describe(record, checker);
    // The count catches surplus keys: a finding with tone, title, text and one more gives index 3
    // against size 4.
    return checker.same && checker.index == object->size();
}

bool written_form(const Value& value, const Stats& stats) {
    return written_record(value, stats, [](auto& r, auto& f) { stats_fields(r, f); });
}
bool written_form(const Value& value, const Sample& sample) {
    return written_record(value, sample, [](auto& r, auto& f) { sample_fields(r, f); });
}
bool written_form(const Value& value, const Conditions& conditions) {
    return written_record(value, conditions, [](auto& r, auto& f) { conditions_fields(r, f); });
}
bool written_form(const Value& value, const AppUsage& usage) {
    return written_record(value, usage, [](auto& r, auto& f) { usage_fields(r, f); });
}
bool written_form(const Value& value, const Finding& finding) {
    return written_record(value, finding, [](auto& r, auto& f) { finding_fields(r, f); });
}
bool written_form(const Value& value, const Benchmark& benchmark) {
    return written_record(value, benchmark, [](auto& r, auto& f) { benchmark_fields(r, f); });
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
    // Works on a copy, so the caller's record keeps its values.
    auto s = finite(stats);
    return base::json::write_record([&](auto& field) { stats_fields(s, field); });
}
Value write_json(const Sample& sample) {
    auto s = finite(sample);
    return base::json::write_record([&](auto& field) { sample_fields(s, field); });
}
// Conditions holds texts and lists of texts, so there is nothing to make finite.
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

Result<Value> read_benchmark_value(std::string_view text) {
    auto value = TRY(base::json::parse(text));
    Benchmark benchmark;
    // The record is read even when value is returned as it stands: this step finds the errors, and
    // written_form needs the record to compare with.
    TRY(read_json(value, benchmark));
    // what the program wrote itself is taken as read; anything else is written again
    if (written_form(value, benchmark))
        return value;
    return write_json(benchmark);
}

std::string write_benchmark(const Benchmark& benchmark) {
    return base::json::write_compact(write_json(benchmark));
}

// Taken by value, so a caller's own record is left alone. duration, stats, samples and apps are
// visited; the remaining parts hold no floating-point numbers.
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
