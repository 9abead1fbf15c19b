/*
 * Turns the update job and its outcome into JSON text and back, and handles the files that pass
 * through the updates folder. job_fields and outcome_fields list the keys once and serve both
 * directions, while the PathText and ProgramName wrappers choose by their type how a member is
 * converted. job_to_text makes the paths absolute before writing; parse_job takes them as they
 * stand but accepts only a bare file name as the program.
 */
#include "core/update/hand_over.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/base/file_bytes.hpp"
#include "core/base/uuid.hpp"
#include "core/update/json_text.hpp"

namespace pelvaro::update {
namespace {

namespace fs = std::filesystem;
using base::json::Need;
using base::json::Value;

// Paths pass through JSON as their text; ADL finds these for the wrappers below.
template <class P> struct PathText { P* path; };
// Deduces P with its constness: a const Job gives PathText<const fs::path>, which the write_json
// overloads take, and a mutable one gives PathText<fs::path> for read_json.
template <class P> PathText(P*) -> PathText<P>;

// The path is set only after the text was read, so a failure leaves it as it was.
Result<void> read_json(const Value& value, PathText<fs::path>& out) {
    std::string text;
    TRY(base::json::read_json(value, text));
    *out.path = text;
    return {};
}

Result<void> read_json(const Value& value, PathText<std::optional<fs::path>>& out) {
    std::optional<std::string> text;
    TRY(base::json::read_json(value, text));
    *out.path = text ? std::optional<fs::path>(*text) : std::nullopt;
    return {};
}

Value write_json(const PathText<const fs::path>& p) {
    return Value(p.path->string());
}

Value write_json(const PathText<const std::optional<fs::path>>& p) {
    return *p.path ? Value(p.path->value().string()) : Value(nullptr);
}

// The program the supervisor starts from install_dir: a file name alone, so that a job cannot name a
// file somewhere else.
template <class S> struct ProgramName { S* name; };
template <class S> ProgramName(S*) -> ProgramName<S>;

bool is_file_name(std::string_view name) {
    // The length 3 is spelled out because the set contains a NUL, at which a plain C string would
    // end. "app.exe" passes; "", "..", "bin/app" and "bin\app" do not.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<void> read_json(const Value& value, ProgramName<std::string>& out) {
    std::string text;
    TRY(base::json::read_json(value, text));
    // Checked on reading, so the rule holds whoever wrote the text.
    if (!is_file_name(text))
        return base::fail(base::json::json_error(
            fmt::format("invalid value: string {}, expected a file name", base::json::write_compact(value))));
    *out.name = std::move(text);
    return {};
}

Value write_json(const ProgramName<const std::string>& p) {
    return Value(*p.name);
}

// Self is Job when reading and const Job when writing, so a key changed here changes for both
// sides at once. The wrappers are locals that point into `j`: `field` has to use them during the
// call and must not keep them. database_for_target is the one field not marked as required.
template <class Self, class F> void job_fields(Self& j, F&& field) {
    PathText install_dir{&j.install_dir};
    PathText setup{&j.setup};
    PathText database{&j.database};
    PathText database_backup{&j.database_backup};
    PathText database_for_target{&j.database_for_target};
    PathText work_dir{&j.work_dir};
    ProgramName exe{&j.exe};
    field("from", j.from, Need::required);
    field("to", j.to, Need::required);
    field("token", j.token, Need::required);
    field("app_pid", j.app_pid, Need::required);
    field("install_dir", install_dir, Need::required);
    field("exe", exe, Need::required);
    field("setup", setup, Need::required);
    field("setup_sha256", j.setup_sha256, Need::required);
    field("database", database, Need::required);
    field("database_backup", database_backup, Need::required);
    field("database_for_target", database_for_target);
    field("work_dir", work_dir, Need::required);
    field("health_timeout_s", j.health_timeout_s, Need::required);
}

template <class Self, class F> void outcome_fields(Self& o, F&& field) {
    field("ok", o.ok, Need::required);
    field("from", o.from, Need::required);
    field("to", o.to, Need::required);
    field("at", o.at, Need::required);
    field("message", o.message, Need::required);
}

// Resolves against the current directory and does not need the file to exist. On failure `path`
// keeps its value.
Result<void> make_absolute(fs::path& path) {
    std::error_code ec;
    auto absolute = fs::absolute(path, ec);
    if (ec)
        return base::fail(base::io_error_from(ec));
    path = std::move(absolute);
    return {};
}

bool is_token_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

} // namespace

std::string new_update_token() {
    return base::new_uuid_v4();
}

Result<std::string> job_to_text(const Job& job) {
    // A copy, so the caller's job keeps its paths. Relative paths are resolved here because the
    // reader of the text may run in another directory.
    Job absolute = job;
    // A new path member of Job has to join this list, or it would be written in its relative form.
    // The optional path follows separately, as it may be unset.
    for (fs::path* path :
         {&absolute.install_dir, &absolute.setup, &absolute.database, &absolute.database_backup, &absolute.work_dir})
        TRY(make_absolute(*path));
    if (absolute.database_for_target)
        TRY(make_absolute(*absolute.database_for_target));
    // The const reference makes job_fields pick the wrappers for writing.
    const Job& written = absolute;
    return write_json_text(base::json::write_record([&](auto& field) { job_fields(written, field); }), 2);
}

Result<Job> parse_job(std::string_view text) {
    Job job;
    // The inner TRY returns on text that does not parse, the outer one on a field that does not
    // fit, so a half-filled job is never handed out.
    TRY(base::json::read_record(TRY(base::json::parse(text)), {.name = "Job"},
                                [&](auto& field) { job_fields(job, field); }));
    return job;
}

Value outcome_to_json(const Outcome& outcome) {
    return base::json::write_record([&](auto& field) { outcome_fields(outcome, field); });
}

Result<std::string> outcome_to_text(const Outcome& outcome) {
    return write_json_text(outcome_to_json(outcome), 2);
}

Result<Outcome> parse_outcome(std::string_view text) {
    Outcome outcome;
    TRY(base::json::read_record(TRY(base::json::parse(text)), {.name = "Outcome"},
                                [&](auto& field) { outcome_fields(outcome, field); }));
    return outcome;
}

fs::path installer_path(const fs::path& updates, const Release& release) {
    // Keeps what follows the last '/': "win/setup.exe" becomes "setup.exe", and a name without a
    // slash is taken whole.
    auto slash = release.file.rfind('/');
    std::string name = slash == std::string::npos ? release.file : release.file.substr(slash + 1);
    return updates / kSetupsFolder / name;
}

std::optional<Outcome> take_outcome(const fs::path& updates) {
    auto path = updates / kOutcomeFile;
    auto bytes = base::read_file_bytes(path);
    if (!bytes)
        return std::nullopt;
    auto outcome = parse_outcome(*bytes);
    // Removed whether or not it could be parsed, so an outcome is normally reported once and a
    // broken file is not met again on the next call. A failed removal does not hold the outcome
    // back.
    std::error_code ignored;
    fs::remove(path, ignored);
    if (!outcome)
        return std::nullopt;
    return std::move(*outcome);
}

Result<void> write_healthy_marker(const fs::path& updates, std::string_view token) {
    // 36 is the length of a UUID as text, 32 hexadecimal digits and four hyphens, which is what
    // new_update_token produces. Length and characters are tested, the places of the hyphens are
    // not.
    if (token.size() != 36 || !std::ranges::all_of(token, is_token_byte))
        return base::fail(base::message_error("Ungültige Kennung."));
    return base::write_file_bytes(updates / kHealthyFile, token);
}

// Swaps the cause of a failed copy for a message that tells the user what to do; a success passes
// through.
Result<void> supervisor_missing_error(Result<void> copied) {
    if (!copied)
        return base::fail(base::message_error("Der Update-Begleiter fehlt. Bitte Pelvaro neu installieren."));
    return {};
}

} // namespace pelvaro::update
