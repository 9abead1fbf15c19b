/*
 * Sends the commands for stored benchmarks through the IPC fixture and compares each answer with
 * what the store holds afterwards. Runs are either inserted straight into the database or imported
 * from small files that a faked dialog hands out. The shell's log records which dialogs were
 * opened and with what arguments, so a test can also show that none was. Refusals are compared by
 * their exact German text, mostly followed by a look at the store to see what was left unchanged.
 */
#include "app/commands/benchmark_store_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "app/state/app.hpp"
#include "core/bench/benchmark_store.hpp"
#include "core/bench/usage.hpp"
#include "core/engine/profile_store.hpp"
#include "core/system/measures/measure_catalogue.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::app {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test::Answer;
using test::must;

class BenchmarkStoreCommands : public test::IpcTest {
protected:
    // Waits for command tasks still in progress, so that none of them uses the app while the
    // fixture is being taken down.
    void TearDown() override { ASSERT_TRUE(wait_for_command_tasks(test::kAnswerDeadline)); }

    // Inserts a run past the commands, with an id the test chooses. The name is built from it,
    // "Spiel a" for "a", and the export test relies on that. Of the stats just the frame count is
    // filled in, and the record is returned for comparison with the answers.
    bench::Benchmark stored(std::string id, std::string created_at, const std::vector<double>& frames = {}) {
        bench::Benchmark b;
        b.id = std::move(id);
        b.name = "Spiel " + b.id;
        b.created_at = std::move(created_at);
        b.game = "Spiel";
        b.source = "rtss";
        b.duration = 60;
        b.stats.frames = frames.size();
        b.conditions = bench::Conditions{};
        // 300 << 20 is 300 times 1048576, or 314572800, which still fits an int.
        b.apps = {{"Discord", "Discord.exe", "known", "Chat", 2.5, 4, 300 << 20, 310 << 20, 3}};
        must(bench::insert_benchmark(*app->db, b, frames));
        return b;
    }
    std::vector<bench::Benchmark> all() { return must(bench::load_benchmarks(*app->db)); }

    Answer by_id(std::string name, std::string_view id) { return call(std::move(name), Value{{"id", id}}); }
    // The profile id is a JSON value so that a test can send null to clear the link. The key
    // itself is always sent here; leaving it out takes a direct call.
    Answer update(std::string_view id, std::string_view name, Value profile_id) {
        return call("update_benchmark",
                    Value{{"id", id}, {"name", name}, {"notes", "Notiz"}, {"profileId", profile_id}});
    }

    fs::path file(std::string_view name, std::string_view text) {
        auto path = machine_dir / "dateien" / name;
        fs::create_directories(path.parent_path());
        test::write_file(path, std::string(text));
        return path;
    }
    // The choice stays in force for later calls, so a repeated import gets the same files without
    // choosing again.
    void choose(std::vector<DialogChoice> files) { shell.dialogs.files_answer = std::move(files); }
    std::vector<std::string> dialogs_asked() {
        std::vector<std::string> asked;
        for (const auto& line : shell.log)
            if (line.starts_with("dialogs."))
                asked.push_back(line);
        return asked;
    }
};

TEST_F(BenchmarkStoreCommands, ListsNewestFirstAndDeletesWithoutFailingForAnUnknownId) {
    auto older = stored("a", "2026-12-20T14:05:00+01:00");
    auto newer = stored("b", "2026-12-21T09:00:00+01:00");
    // The older run was inserted first, so insertion order would give the opposite list. Comparing
    // whole records also shows that they come back from the store unchanged.
    EXPECT_EQ(call("list_benchmarks").value, Value::array({bench::write_json(newer), bench::write_json(older)}));

    auto deleted = by_id("delete_benchmark", "b");
    EXPECT_TRUE(deleted.resolved) << deleted.text();
    EXPECT_EQ(deleted.value, Value(nullptr));
    EXPECT_EQ(call("list_benchmarks").value, Value::array({bench::write_json(older)}));
    // An unknown id gets the same null as a successful deletion, so a page that deletes twice sees
    // no error.
    EXPECT_EQ(by_id("delete_benchmark", "gibt-es-nicht").value, Value(nullptr));
    EXPECT_EQ(all().size(), 1u);
}

TEST_F(BenchmarkStoreCommands, UpdateLinksTheProfileByItsStoredNameAndClearsTheLink) {
    stored("a", "2026-12-20T14:05:00+01:00");
    auto profile = must(engine::store_profile(
        *app->db, engine::new_default_profile("Wettkampf", "", "bolt", "#8B5CF6", "custom"), false));

    auto linked = update("a", "  Neuer Name ", profile.id);
    ASSERT_TRUE(linked.resolved) << linked.text();
    EXPECT_EQ(linked.value["name"], "Neuer Name");
    EXPECT_EQ(linked.value["notes"], "Notiz");
    EXPECT_EQ(linked.value["profileId"], profile.id);
    // The request carries just the id of the profile; the name in the answer was looked up in the
    // store.
    EXPECT_EQ(linked.value["profileName"], "Wettkampf");
    EXPECT_EQ(linked.value, bench::write_json(all().front()));

    // a profile deleted meanwhile: refused, and the link stays as it was
    must(engine::remove_profile(*app->db, profile.id));
    // The refusal covers the whole update: the new name is not stored either. The run keeps its
    // own copy of the profile's name, which can still be read after the profile itself is gone.
    auto refused = update("a", "Anders", profile.id);
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text(), "Das Profil wurde nicht gefunden.");
    EXPECT_EQ(all().front().name, "Neuer Name");
    EXPECT_EQ(all().front().profile_name, "Wettkampf");

    auto cleared = update("a", "Neuer Name", nullptr);
    ASSERT_TRUE(cleared.resolved) << cleared.text();
    EXPECT_EQ(cleared.value["profileId"], nullptr);
    EXPECT_EQ(cleared.value["profileName"], nullptr);
    EXPECT_EQ(all().front().profile_id, std::nullopt);

    // profileId left out is a valid call and unlinks too
    auto without = call("update_benchmark", Value{{"id", "a"}, {"name", "Ohne"}, {"notes", ""}});
    EXPECT_TRUE(without.resolved) << without.text();

    // 81 characters are one more than the limit allows.
    EXPECT_EQ(update("a", std::string(81, 'x'), nullptr).text(),
              "Der Name muss 1 bis 80 Zeichen lang sein, die Notiz höchstens 2000.");
    EXPECT_EQ(update("fehlt", "Name", nullptr).text(), "Benchmark nicht gefunden.");
}

TEST_F(BenchmarkStoreCommands, TheChartHasAtMostFourHundredPoints) {
    struct Case {
        std::size_t frames;
        std::size_t points;
    };
    // The frames are grouped so that 400 points suffice. 400 frames need groups of 1; 401 need
    // groups of 2, giving 200 full ones and a last one with a single frame; 1000 need groups of 3,
    // giving 333 and again one left over.
    for (auto [frames, points] : {Case{0, 0}, Case{400, 400}, Case{401, 201}, Case{1000, 334}}) {
        std::vector<double> times(frames);
        // The times run from 5 to 11 ms and repeat after seven frames, so the mean and the maximum
        // of a group differ.
        for (std::size_t i = 0; i < frames; ++i)
            times[i] = 5.0 + static_cast<double>(i % 7);
        auto id = "c" + std::to_string(frames);
        stored(id, "2026-12-20T14:05:00+01:00", times);

        auto chart = by_id("benchmark_chart", id);
        ASSERT_TRUE(chart.resolved) << chart.text();
        ASSERT_TRUE(chart.value.is_array());
        ASSERT_EQ(chart.value.size(), points) << frames << " frames";
        if (frames == 0)
            continue;
        // Division rounded up. For 1000 frames the group is 3 and its times are 5, 6 and 7 ms, so
        // the first point is 0.018 s elapsed, a mean of 6 ms and a longest frame of 7 ms.
        std::size_t chunk = (frames + 399) / 400;
        auto first_sum = std::accumulate(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(chunk), 0.0);
        EXPECT_DOUBLE_EQ(chart.value.front()[0].get<double>(), first_sum / 1000);
        EXPECT_DOUBLE_EQ(chart.value.front()[1].get<double>(), first_sum / static_cast<double>(chunk));
        EXPECT_DOUBLE_EQ(chart.value.front()[2].get<double>(),
                         *std::max_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(chunk)));
        // the chunks' times are added up one by one, so only nearly the same
        EXPECT_NEAR(chart.value.back()[0].get<double>(), std::accumulate(times.begin(), times.end(), 0.0) / 1000, 1e-9);
    }
    // An unknown run is refused, while a known run without frames answers an empty list.
    EXPECT_FALSE(by_id("benchmark_chart", "fehlt").resolved);
}

TEST_F(BenchmarkStoreCommands, ImportOpensInTheSiegeReportFolderWhenItExists) {
    EXPECT_EQ(call("import_benchmark").value, Value(0)) << "cancelled";
    // The folder appears between two otherwise equal calls, so it alone explains why the last
    // field of the dialog line changes from "-" to a path.
    auto folder = sim->drive() / "Users/Spieler/Documents/My Games/Rainbow Six - Siege/Benchmark";
    fs::create_directories(folder);
    EXPECT_EQ(call("import_benchmark").value, Value(0));
    EXPECT_EQ(dialogs_asked(), (std::vector<std::string>{
                                   "dialogs.open_files Siege-Bericht oder Frametime-CSV ini,csv -",
                                   "dialogs.open_files Siege-Bericht oder Frametime-CSV ini,csv " + folder.string(),
                               }));
}

TEST_F(BenchmarkStoreCommands, ImportingTheSameFileTwiceStoresItOnce) {
    // 10, 12.5 and 8 have exact float values, so the stored frames can be compared without a
    // tolerance. The upper-case "INI" of the other file shows that the extension's case does not
    // matter.
    auto csv = file("lauf.csv", "Application,FrameTime\nSpiel.exe,10\nSpiel.exe,12.5\nSpiel.exe,8\n");
    auto report = file("bericht.INI", "Fps=144.5\nLowestFps=90\nRawFrameCounts=8670\n");
    choose({DialogChoice::chosen(csv), DialogChoice::chosen(report)});
    auto first = call("import_benchmark");
    ASSERT_TRUE(first.resolved) << first.text();
    EXPECT_EQ(first.value, Value(2));
    auto runs = all();
    ASSERT_EQ(runs.size(), 2u);
    // Looked up by source, so the test does not depend on the order in which the two imported runs
    // are listed.
    auto csv_run = std::ranges::find(runs, "csv", &bench::Benchmark::source);
    ASSERT_NE(csv_run, runs.end());
    EXPECT_EQ(csv_run->game, "Spiel.exe");
    EXPECT_EQ(must(bench::load_benchmark_frames(*app->db, csv_run->id)), (std::vector<float>{10, 12.5f, 8}));

    EXPECT_EQ(call("import_benchmark").value, Value(0)) << "both are there already";
    choose({DialogChoice::chosen(csv)});
    EXPECT_EQ(call("import_benchmark").value, Value(0));
    EXPECT_EQ(all().size(), 2u);

    // the same figures at another time are another run
    fs::last_write_time(csv, fs::last_write_time(csv) - std::chrono::hours(1));
    // The content is the same as before, so the file's modification time must be part of what
    // tells imported runs apart.
    EXPECT_EQ(call("import_benchmark").value, Value(1));
    EXPECT_EQ(all().size(), 3u);
}

// A figure no stored record can keep (here an infinite longest frame) is stored as absent; the
// same file imported again must still be found as the stored run.
TEST_F(BenchmarkStoreCommands, AFileWithAFigureBeyondTheStoredRangeIsImportedOnce) {
    // Both extreme numbers fit a double, whose largest value is about 1.8e308. A factor of 1000
    // takes 1e306 to 1e309, though, and 1000 divided by 1e-307 is 1e310, and both of these are
    // infinite.
    auto report = file("riesig.ini", "Fps=60\nRawLargestFrameTime=1e306\n");
    auto csv = file("winzig.csv", "FrameTime\n10\n1e-307\n");
    choose({DialogChoice::chosen(report), DialogChoice::chosen(csv)});
    auto first = call("import_benchmark");
    ASSERT_TRUE(first.resolved) << first.text();
    EXPECT_EQ(first.value, Value(2));
    EXPECT_EQ(call("import_benchmark").value, Value(0));
    EXPECT_EQ(all().size(), 2u);
}

TEST_F(BenchmarkStoreCommands, AFailingFileEndsTheImportWithItsNameAndKeepsTheFilesBefore) {
    auto good = file("gut.csv", "FrameTime\n10\n11\n");
    auto bad = file("kaputt.csv", "nur Text\n");
    auto after = file("danach.csv", "FrameTime\n9\n");
    choose({DialogChoice::chosen(good), DialogChoice::chosen(bad), DialogChoice::chosen(after)});
    auto answer = call("import_benchmark");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text(), "kaputt.csv: Die Datei enthält keine Frametime-Spalte.");
    // Files are stored one after the other, not in one piece: the one before the failure stays and
    // the one after it is not reached.
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(all().front().name, "gut");

    choose(
        {DialogChoice::not_local("Die gewählte Datei liegt nicht auf diesem Rechner."), DialogChoice::chosen(after)});
    // A choice that is not a local file ends the import with its own text and no file name in
    // front. It stands first, so the good file behind it is not imported.
    EXPECT_EQ(call("import_benchmark").text(), "Die gewählte Datei liegt nicht auf diesem Rechner.");
    EXPECT_EQ(all().size(), 1u);
}

TEST_F(BenchmarkStoreCommands, ExportUsageSavesTheReportUnderTheRunsName) {
    auto run = stored("a", "2026-12-20T14:05:00+01:00");
    auto target = machine_dir / "bericht.txt";
    shell.dialogs.answer = DialogChoice::chosen(target);
    auto written = by_id("export_usage", "a");
    ASSERT_TRUE(written.resolved) << written.text();
    EXPECT_EQ(written.value, Value(true));
    EXPECT_EQ(dialogs_asked(), std::vector<std::string>{"dialogs.save Text txt Spiel a.txt"});

    // Rebuilds the expected suggestions from the same catalogue and in its order. Measures with
    // nothing to suggest are left out. If the list were empty, the comparison of the reports would
    // say nothing about suggestions, hence the check after the loop.
    std::vector<bench::MeasureSuggestion> open_settings;
    for (const auto& measure : system::measure_catalogue())
        if (auto suggestion = bench::suggested_measure(measure))
            open_settings.push_back(*suggestion);
    EXPECT_FALSE(open_settings.empty()) << "the fresh machine has settings to suggest";
    EXPECT_EQ(test::read_file(target), bench::usage_report(all().front(), open_settings));

    shell.dialogs.answer = DialogChoice::cancelled();
    EXPECT_EQ(by_id("export_usage", "a").value, Value(false));
}

TEST_F(BenchmarkStoreCommands, ExportUsageOfADeletedRunOpensNoDialog) {
    stored("a", "2026-12-20T14:05:00+01:00");
    must(bench::remove_benchmark(*app->db, "a"));
    // The dialog would hand out a valid target if it were opened. That it is not asked and no file
    // appears shows that the run is looked up first.
    shell.dialogs.answer = DialogChoice::chosen(machine_dir / "bericht.txt");
    auto answer = by_id("export_usage", "a");
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text(), "Die Messung gibt es nicht mehr.");
    EXPECT_TRUE(dialogs_asked().empty());
    EXPECT_FALSE(fs::exists(machine_dir / "bericht.txt"));
}

} // namespace
} // namespace pelvaro::app
