/*
 * Carries one update job from the job file to a written outcome. run_job reads the job, takes the
 * lock and calls carry_out, which makes the checks, copies the program folder and hands over to
 * install_and_wait_healthy. An error from that last step leads to roll_back; errors before it need
 * none, as the program folder is still untouched. Either way the result becomes an outcome, and a
 * failed one starts the previous version again. The lock and the held installer span the steps
 * that depend on them, so their scopes matter.
 */
#include "supervisor/job_run.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/base/file_bytes.hpp"
#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/system/os_errors.hpp"
#include "core/update/file_digest.hpp"
#include "supervisor/exit_status.hpp"
#include "supervisor/installer_command.hpp"
#include "supervisor/path_match.hpp"
#include "supervisor/rollback.hpp"
#include "supervisor/update_lock.hpp"

namespace pelvaro::supervisor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallerChanged =
    "Der Installer wurde nach der Prüfung verändert. Es wurde nichts geändert.";
// Far beyond any real wait; keeps the deadline arithmetic from overflowing.
constexpr std::uint64_t kLongestWaitSeconds = 10ull * 365 * 24 * 3600;

// The unexpected value converts to any Result, so functions with different result types can return
// it directly.
std::unexpected<base::CoreError> fail_message(std::string_view text) {
    return base::fail(base::message_error(text));
}

Result<void> check_installer(const update::Job& job, const platform::HeldFile& installer) {
    // Read through the held handle, so the digest is that of the file that will run.
    auto digest = TRY(update::sha256_file(installer.content_path()));
    // Hex digits may be in either case, so a job that lists the digest in capitals still matches.
    if (!base::ascii_equal_ignore_case(digest, job.setup_sha256))
        return fail_message(kInstallerChanged);
    return {};
}

// Steps from the wait for the old process to the end of any roll-back; the installer is held open
// for all of them.
Result<void> carry_out(const update::Job& job, const SupervisorLog& log, const Context& context) {
    // The wait comes first because the later steps copy and replace files the old process may
    // still be using.
    if (!wait_for_exit(job.app_pid, kAppExitWaitSeconds))
        return fail_message("Pelvaro wurde nicht rechtzeitig beendet. Es wurde nichts geändert.");
    TRY(check_data_outside_install(job));
    auto installer = platform::HeldFile::open(job.setup);
    if (!installer)
        return base::fail(system::os_io_error(installer.error()));
    TRY(check_installer(job, *installer));

    auto previous = job.work_dir / update::kPreviousFolder;
    // A copy left by an earlier run has to go first, or its stale files would mix with this backup
    // and come back in a roll-back.
    TRY(remove_dir_if_exists(previous));
    TRY(copy_dir_recursive(job.install_dir, previous));
    log.log_line("Programmordner gesichert");

    // From here on the database and program folder may change, so an error must pass through
    // roll_back instead of returning at once.
    auto installed = install_and_wait_healthy(job, *installer, log, context);
    if (installed)
        return {};
    std::string failure = base::format_core_error(installed.error());
    // The full stop is added only when the failure text lacks one: "Der Installer ist
    // fehlgeschlagen." stays as it is.
    log.log_line(fmt::format("Fehlgeschlagen: {}{} Rolle zurück.", failure, failure.ends_with('.') ? "" : "."));
    auto rolled_back = roll_back(job, previous, context);
    // When the roll-back fails too, the message carries both errors, since the previous version
    // may not be fully restored.
    if (!rolled_back)
        return base::fail(with_rollback_error(rolled_back, installed.error()).error());
    return fail_message(fmt::format("{} Version {} wurde automatisch wiederhergestellt.", failure, job.from));
}

// Returns the installer's exit code even when it is not 0; judging it is left to the caller.
Result<std::uint32_t> run_installer(const update::Job& job, const platform::HeldFile& installer) {
    auto cannot_start = [](const base::CoreError& error) {
        return fail_message(
            fmt::format("Der Installer konnte nicht gestartet werden ({}).", base::format_core_error(error)));
    };
    // The digest was taken through the handle, but the start goes by path, so the path must still
    // name that same file.
    if (!installer.still_named_by(job.setup))
        return fail_message(kInstallerChanged);
    auto arguments = installer_arguments(job.setup, job.install_dir);
    if (!arguments)
        return cannot_start(arguments.error());
    auto process = platform::ChildProcess::start(*arguments);
    if (!process)
        return cannot_start(system::os_io_error(process.error()));
    auto code = process->wait();
    if (!code)
        return base::fail(system::os_io_error(code.error()));
    return *code;
}

} // namespace

int supervisor_main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    auto outcome = run_job(argv[1], Context{});
    if (!outcome)
        return 1;
    return outcome->ok ? 0 : 1;
}

Result<update::Outcome> run_job(const fs::path& job_file, const Context& context) {
    // The raw text is kept because the second read under the lock is compared with it byte for
    // byte.
    const auto text = TRY(base::read_file_bytes(job_file));
    auto job = TRY(update::parse_job(text));
    SupervisorLog log(job.work_dir / update::kSupervisorLog, *context.clock);
    // Taken before anything changes and held to the end. A refused supervisor leaves the job, the
    // outcome and the folders to the one that holds it.
    auto lock = UpdateLock::take(job.work_dir);
    // Read again under the lock: a supervisor that carried the job out meanwhile has deleted it, and a
    // newer job in its place has a supervisor of its own.
    if (lock) {
        auto again = base::read_file_bytes(job_file);
        if (!again)
            lock = base::fail(std::move(again).error());
        else if (*again != text)
            lock = fail_message(kAlreadyRunning);
    }
    // Leaves before an outcome is written, so the one belonging to the supervisor at work is not
    // overwritten.
    if (!lock) {
        log.log_line(base::format_core_error(lock.error()));
        return base::fail(std::move(lock).error());
    }
    log.log_line(fmt::format("Wechsel {} -> {}", job.from, job.to));

    // Not wrapped in TRY: a failure has to reach the outcome file and the restart below.
    auto result = carry_out(job, log, context);
    update::Outcome outcome{
        .ok = result.has_value(),
        .from = job.from,
        .to = job.to,
        .at = {},
        .message =
            result ? fmt::format("Version {} ist installiert.", job.to) : base::format_core_error(result.error()),
    };
    log.log_line(outcome.message);
    outcome.at = base::now_rfc3339(*context.clock);
    // Written before the job file is removed and before any restart; if writing fails, the job
    // file stays in place.
    TRY(base::write_file_bytes(job.work_dir / update::kOutcomeFile, TRY(update::outcome_to_text(outcome))));

    std::error_code ignored;
    fs::remove(job_file, ignored);
    if (!outcome.ok) {
        // After a roll-back, and after any failure before the install, install_dir holds the
        // previous version.
        log.log_line("Starte die bisherige Version");
        TRY(start_app(job, {}));
    }
    return outcome;
}

bool wait_for_exit(std::uint32_t pid, std::uint64_t seconds) {
    // Capped while still unsigned: 60 stays 60, while the largest 64-bit value becomes 315360000
    // instead of turning negative in the signed seconds type.
    auto capped = std::min<std::uint64_t>(seconds, kLongestWaitSeconds);
    return platform::wait_for_process_end(pid, std::chrono::seconds(capped));
}

Result<void> check_data_outside_install(const update::Job& job) {
    // A path that cannot be resolved also ends the check with an error, so the job does not go on
    // with an unanswered question.
    for (const fs::path* data : {&job.work_dir, &job.database, &job.database_backup})
        if (TRY(lies_within(*data, job.install_dir)))
            return fail_message("Der Datenordner liegt im Programmordner. Es wurde nichts geändert.");
    return {};
}

Result<void> install_and_wait_healthy(const update::Job& job, const platform::HeldFile& installer,
                                      const SupervisorLog& log, const Context& context) {
    const auto healthy = job.work_dir / update::kHealthyFile;
    std::error_code ignored;
    fs::remove(healthy, ignored); // a mark of an earlier run must never count
    // Done while no version is running and before the new one starts, so that it opens the
    // database meant for it.
    if (job.database_for_target) {
        TRY(restore_database(*job.database_for_target, job.database));
        log.log_line("Passende ältere Datenbank eingespielt");
    }

    auto code = TRY(run_installer(job, installer));
    log.log_line(fmt::format("Installer beendet: {}", exit_status_text(code)));
    if (code != 0)
        return fail_message("Der Installer ist fehlgeschlagen.");

    auto app = TRY(start_app(job, {"--updated", job.token}));
    const auto& clock = *context.clock;
    // Counted from the start of the new version on the monotonic clock, so neither the installer's
    // run time nor a change of the wall clock shortens the wait.
    auto deadline = clock.mono_now() + std::chrono::seconds(std::min(job.health_timeout_s, kLongestWaitSeconds));
    while (true) {
        // The mark is looked at before exit and deadline, so one written just in time still wins,
        // and even a timeout of 0 gets one look. The content must equal the token exactly; a
        // partly written file just means another round.
        if (auto mark = base::read_file_bytes(healthy); mark && *mark == job.token) {
            log.log_line("Neue Version meldet sich bereit");
            return {};
        }
        auto ended = app.exit_code();
        if (!ended)
            return base::fail(system::os_io_error(ended.error()));
        // The inner value is empty while the process runs. Any exit without the mark is a failure,
        // even with code 0.
        if (*ended)
            return fail_message(
                fmt::format("Version {} hat sich beim Start beendet ({}).", job.to, exit_status_text(**ended)));
        // The process is ended and waited for before returning, because the caller's roll-back
        // then works on the folder it was running from.
        if (clock.mono_now() >= deadline) {
            (void)app.terminate();
            (void)app.wait();
            return fail_message(fmt::format("Version {} ist nicht rechtzeitig gestartet.", job.to));
        }
        clock.sleep_for(kHealthPoll);
    }
}

Result<platform::ChildProcess> start_app(const update::Job& job, const std::vector<std::string>& arguments) {
    // The program path comes first, as the child's own argv[0]; the arguments passed in follow it.
    std::vector<std::string> argv{(job.install_dir / job.exe).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto process = platform::ChildProcess::start(argv, job.install_dir);
    if (!process)
        return base::fail(system::os_io_error(process.error()));
    return std::move(*process);
}

} // namespace pelvaro::supervisor
