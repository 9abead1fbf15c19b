// The update hand-over files on any bytes. The first byte picks the file: even "job.json", odd
// "outcome.json". A job that reads is written, every path made absolute, as a text that reads to
// the same job; an outcome reads back the same, and take_outcome reads the file as the reader
// does and deletes it whether or not it parses.

#include <filesystem>

#include "core/update/hand_over.hpp"
#include "tests/fuzz/fuzz_files.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

namespace fs = std::filesystem;

void check_job(std::string_view text) {
    auto job = update::parse_job(text);
    if (!job) {
        fuzz::require_readable(job.error());
        return;
    }
    auto written = update::job_to_text(*job);
    // An empty path has no absolute form; no writer of a job gives one.
    bool empty_path = job->install_dir.empty() || job->setup.empty() || job->database.empty() ||
                      job->database_backup.empty() || job->work_dir.empty() ||
                      (job->database_for_target && job->database_for_target->empty());
    if (empty_path) {
        require(!written && written.error().kind() == base::CoreErrorKind::io, "a job with an empty path was written");
        return;
    }
    require(written.has_value(), "a job that was read cannot be written");
    require(!written->ends_with('\n'), "a job text that ends with a line break");
    auto again = update::parse_job(*written);
    require(again.has_value(), "a written job does not read back");

    // Writing made every path absolute; the rest, and every path that was absolute, stays.
    auto expected = *job;
    for (auto [path, got] : {std::pair{&expected.install_dir, &again->install_dir},
                             std::pair{&expected.setup, &again->setup}, std::pair{&expected.database, &again->database},
                             std::pair{&expected.database_backup, &again->database_backup},
                             std::pair{&expected.work_dir, &again->work_dir}}) {
        require(got->is_absolute(), "a written path is not absolute");
        if (!path->is_absolute())
            *path = *got;
    }
    require(expected.database_for_target.has_value() == again->database_for_target.has_value(),
            "the database for the target came or went");
    if (expected.database_for_target) {
        require(again->database_for_target->is_absolute(), "a written path is not absolute");
        if (!expected.database_for_target->is_absolute())
            expected.database_for_target = again->database_for_target;
    }
    require(*again == expected, "a written job reads back as another");
    auto twice = update::job_to_text(*again);
    require(twice && *twice == *written, "writing again changes the text");
}

void check_outcome(std::string_view text) {
    auto outcome = update::parse_outcome(text);
    if (outcome) {
        auto written = update::outcome_to_text(*outcome);
        require(written.has_value(), "an outcome that was read cannot be written");
        auto again = update::parse_outcome(*written);
        require(again.has_value(), "a written outcome does not read back");
        require(*again == *outcome, "a written outcome reads back as another");
        auto twice = update::outcome_to_text(*again);
        require(twice && *twice == *written, "writing again changes the text");
    } else {
        fuzz::require_readable(outcome.error());
    }

    static const fs::path updates = fuzz::scratch_folder() / "updates";
    fuzz::clear_folder(updates);
    fuzz::write_bytes(updates / update::kOutcomeFile, text);
    auto taken = update::take_outcome(updates);
    require(!fs::exists(updates / update::kOutcomeFile), "an outcome file that was read is left");
    require(taken.has_value() == outcome.has_value(), "the file reads otherwise than its text");
    if (taken)
        require(*taken == *outcome, "the file reads as another outcome than its text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    auto text = fuzz::as_text(data + 1, size - 1);
    if (data[0] % 2 == 0)
        check_job(text);
    else
        check_outcome(text);
    return 0;
}
