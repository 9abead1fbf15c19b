/*
 * Serves the window's commands for stored benchmarks: listing, editing, deleting, importing,
 * charting and exporting them. The handlers share no state of their own; they read their
 * arguments, work on the App's database and return JSON, with errors passed up through TRY.
 * Importing and exporting also go through the file dialogs. Import compares every file with what
 * is already stored before it inserts, so the same report can be chosen again without a second
 * entry.
 */
#include "app/commands/benchmark_store_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/files/file_dialogs.hpp"
#include "app/files/file_name.hpp"
#include "app/ports/dialogs.hpp"
#include "app/state/app.hpp"
#include "core/bench/benchmark_store.hpp"
#include "core/bench/file_import.hpp"
#include "core/bench/usage.hpp"
#include "core/engine/profile_store.hpp"
#include "core/system/measures/measure_catalogue.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;

constexpr std::string_view kImportFilterName = "Siege-Bericht oder Frametime-CSV";
constexpr std::string_view kSiegeReportFolder = "My Games\\Rainbow Six - Siege\\Benchmark";
constexpr std::string_view kReportFilterName = "Text";
constexpr std::string_view kReportExtension = "txt";
constexpr std::string_view kRunGone = "Die Messung gibt es nicht mehr.";

Result<Value> list_benchmarks(CommandInputs& in) {
    return bench::load_benchmark_list(*in.app().db);
}

Result<Value> delete_benchmark(CommandInputs& in) {
    TRY(bench::remove_benchmark(*in.app().db, in.arg<std::string>("id")));
    return Value(nullptr);
}

Result<Value> update_benchmark(CommandInputs& in) {
    auto& db = *in.app().db;
    std::optional<bench::ProfileLink> link;
    // Looked up before the edit, so an unknown profile fails with the benchmark unchanged. Without
    // an id the link stays empty.
    if (const auto& profile_id = in.arg<std::optional<std::string>>("profileId")) {
        auto profile = TRY(engine::get_profile(db, *profile_id));
        // Carries the profile's name as it is at this moment along with its id.
        link = bench::ProfileLink{profile.id, profile.name};
    }
    auto edited = TRY(bench::edit_benchmark(db, in.arg<std::string>("id"), in.arg<std::string>("name"),
                                            in.arg<std::string>("notes"), link));
    return bench::write_json(edited);
}

// Where Rainbow Six Siege leaves its reports, when that folder exists.
std::optional<std::filesystem::path> siege_report_folder() {
    auto& environment = platform::machine().environment();
    auto documents = environment.known_folder(platform::KnownFolder::documents);
    if (!documents)
        return std::nullopt;
    // Joined as Windows text first and then converted to the form the file system calls take.
    auto folder = environment.native_path(*documents + "\\" + std::string(kSiegeReportFolder));
    std::error_code ec;
    // A missing folder is normal on machines without the game; the dialog then gets no folder to
    // open in.
    if (!std::filesystem::is_directory(folder, ec))
        return std::nullopt;
    return folder;
}

// The same run imported again: source, createdAt and every figure agree. The figures as they are
// stored: one that is not finite is kept as absent.
bool is_duplicate(const bench::Benchmark& imported, const std::vector<bench::Benchmark>& stored) {
    // Both sides must be in their stored form: NaN is not equal even to itself, so a raw figure of
    // that kind would keep a repeated import from matching.
    const auto stats = bench::finite_benchmark(imported).stats;
    return std::ranges::any_of(stored, [&](const bench::Benchmark& b) {
        return b.source == imported.source && b.created_at == imported.created_at && b.stats == stats;
    });
}

// Returns how many runs were added: duplicates are skipped without an error and not counted, and
// an empty selection gives 0.
Result<Value> import_benchmark(CommandInputs& in) {
    auto& db = *in.app().db;
    auto choices = in.handle().dialogs().open_files(
        OpenFilesRequest{std::string(kImportFilterName), {"ini", "csv"}, siege_report_folder()});
    std::uint64_t imported = 0;
    // files before a failing one stay stored
    for (const auto& choice : choices) {
        // An entry that is not a usable file ends the import with its own message; the entries
        // after it are not looked at.
        if (choice.kind != DialogChoice::Kind::chosen)
            return base::fail(base::message_error(choice.error));
        auto file = bench::import_benchmark_file(choice.path);
        if (!file)
            return base::fail(base::message_error(
                fmt::format("{}: {}", choice.path.filename().string(), base::format_core_error(file.error()))));
        // Loaded anew for each file, so that two copies within one selection are recognised too:
        // the first is stored, the second is found and skipped, and the count is 1.
        if (is_duplicate(file->benchmark, TRY(bench::load_benchmarks(db))))
            continue;
        TRY(bench::insert_benchmark(db, file->benchmark, file->frames));
        ++imported;
    }
    return Value(imported);
}

// Sends the points that chart_points makes from the stored frame times, in their order, not the
// frame list itself.
Result<Value> benchmark_chart(CommandInputs& in) {
    auto frames = TRY(bench::load_benchmark_frames(*in.app().db, in.arg<std::string>("id")));
    Value points = Value::array();
    for (const auto& point : bench::chart_points(frames))
        points.push_back(bench::write_json(point));
    return points;
}

Result<Value> export_usage(CommandInputs& in) {
    auto stored = TRY(bench::load_benchmarks(*in.app().db));
    const auto& id = in.arg<std::string>("id");
    auto run = std::ranges::find(stored, id, &bench::Benchmark::id);
    // The run may have been deleted since the window loaded its list, so a missing id gets a
    // message of its own.
    if (run == stored.end())
        return base::fail(base::message_error(kRunGone));
    // Gathered at the time of the export, not when the run was recorded; measures without a
    // suggestion are left out.
    std::vector<bench::MeasureSuggestion> open_settings;
    for (const auto& measure : system::measure_catalogue())
        if (auto suggestion = bench::suggested_measure(measure))
            open_settings.push_back(std::move(*suggestion));
    auto text = bench::usage_report(*run, open_settings);
    // Names made by benchmark_name contain a time such as "14:05", and Windows does not allow the
    // colon in a file name.
    auto default_name = sanitize_file_name(run->name) + "." + std::string(kReportExtension);
    return Value(TRY(pick_save_file(in.handle(), default_name, kReportFilterName, kReportExtension, text)));
}

} // namespace

void add_benchmark_store_commands(CommandBodies& bodies) {
    bodies.set("list_benchmarks", list_benchmarks)
        .set("delete_benchmark", delete_benchmark)
        .set("update_benchmark", update_benchmark)
        .set("import_benchmark", import_benchmark)
        .set("benchmark_chart", benchmark_chart)
        .set("export_usage", export_usage);
}

} // namespace pelvaro::app
