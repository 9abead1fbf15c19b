/*
 * Looks for new versions, hands the switch to a chosen one over to a supervisor program and lets a
 * freshly started version report that it runs. Offers come from the manifest cached in the
 * database, so check_compatibility and install_version need a check to have come first.
 * install_version tests its conditions, downloads the setup, writes a job file, starts the
 * supervisor and quits this process. The health token in App closes the circle: app_ready spends
 * it on the marker file in the updates folder. update_check_thread runs the same check in the
 * background and informs the windows.
 */
#include "app/commands/update_commands.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/files/backup_folder.hpp"
#include "app/ipc/events.hpp"
#include "app/state/start_error.hpp"
#include "app/windows/notifications.hpp"
#include "core/base/file_bytes.hpp"
#include "core/base/text.hpp"
#include "core/base/time_text.hpp"
#include "core/engine/session_store.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/update/compatibility.hpp"
#include "core/update/hand_over.hpp"
#include "core/update/release_download.hpp"
#include "core/update/update_check.hpp"
#include "core/update/update_info.hpp"
#include "core/update/version.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::app {

namespace {

namespace fs = std::filesystem;
using base::json::Value;

// 86400 seconds are 24 hours, so an offer snoozed at 10:00 stays quiet for one full day.
constexpr std::chrono::seconds kSnoozeFor{86400};

Result<Value> fail_with(std::string_view text) {
    return base::fail(base::message_error(text));
}

fs::path updates_folder(const App& app) {
    return app.data_dir / kUpdatesFolder;
}

update::UpdateConfig update_config(const store::Settings& settings, const UpdateBuild& build) {
    return update::UpdateConfig{
        .base_url = settings.update_url,
        .certificate_text = settings.update_ca_pem,
        .public_key = build.public_key,
    };
}

update::UpdateInfo update_info(App& app) {
    return update::get_update_info(*app.db, kAppVersion, app.db->clock());
}

// The check as the user and the background both run it, with its log row either way. A build
// without a key could prove no manifest, so it asks no server and logs nothing.
Result<update::UpdateInfo> check_and_log(App& app, const UpdateBuild& build) {
    if (!build.has_key())
        return base::fail(base::message_error(kNoUpdateKeyText));
    auto& db = *app.db;
    auto settings = store::load_settings(db);
    // Only a failure is used from this result. The answer to the caller is read back from the
    // database by update_info, in the same form get_update_info gives without a check.
    if (auto checked = update::check_for_update(update_config(settings, build), db, settings.update_channel);
        !checked) {
        store::log_warn(db, kUpdateArea,
                        fmt::format("Prüfung fehlgeschlagen: {}", base::format_core_error(checked.error())));
        return base::fail(std::move(checked.error()));
    }
    store::log_info(db, kUpdateArea, "Nach Updates gesucht.");
    return update_info(app);
}

// Our own programs carry no ".exe" in this build; the machine's path mapping finds the file.
Result<void> copy_supervisor(const App& app, const fs::path& updates) {
    auto source =
        platform::machine().environment().native_path((app.install_dir / update::kSupervisorProgram).string());
    return base::copy_file_fresh(source, updates / update::kSupervisorProgram);
}

// Remembers the running version as the way back: "left" when going down, so the newer version is
// not offered again at once, "previous" otherwise, so the way back leads here.
Result<void> remember_running_version(store::Database& db, std::string_view target) {
    // Both versions are parsed before anything is stored, so a text that is no version leaves the
    // settings unchanged.
    auto to = TRY(update::parse_version(target));
    auto running = TRY(update::parse_version(kAppVersion));
    // With 2.1.0 running, going to 2.0.0 stores 2.1.0 under the left key, and going to 2.2.0
    // stores it under the previous key. Equal versions also count as previous.
    return store::set_setting(db, to < running ? update::kLeftKey : update::kPreviousKey, kAppVersion);
}

Result<Value> get_update_info_command(CommandInputs& in) {
    return update::update_info_to_json(update_info(in.app()));
}

Result<Value> snooze_update(CommandInputs& in) {
    auto& db = *in.app().db;
    // The end of the pause is stored as a point in time, not as a duration, so it also holds
    // across a restart. It uses the database's clock, the same one update_info passes on.
    TRY(store::set_setting(db, update::kSnoozeKey, base::format_rfc3339_local(db.clock().wall_now() + kSnoozeFor)));
    return Value(nullptr);
}

update::Compatibility compatibility(const App& app, const update::Release& release, const UpdateBuild& build) {
    return update::compatibility_for(release, app.data_dir / kBackupsFolder, build.database_schema);
}

Result<Value> check_compatibility(CommandInputs& in, const UpdateBuild& build) {
    // Only a version listed in the cached manifest can be judged; any other text ends here with
    // the error of offered_release.
    auto release = TRY(offered_release(in.app(), in.arg<std::string>("version")));
    return update::compatibility_to_json(compatibility(in.app(), release, build));
}

Result<Value> install_version(CommandInputs& in, const UpdateBuild& build) {
    App& app = in.app();
    // One at a time: a second call while one downloads or hands over would start a second supervisor.
    if (app.installing_update.exchange(true))
        return fail_with("Es läuft bereits ein Update.");
    // Clears the flag on every return below, including the early ones inside TRY. It is created
    // after the test above, so a refused second call does not clear the flag of the call still at
    // work.
    struct Done {
        std::atomic<bool>& installing;
        ~Done() { installing = false; }
    } done{app.installing_update};
    auto& db = *app.db;
    const auto& version = in.arg<std::string>("version");

    // These refusals come before the download, so a running measurement or an active profile costs
    // the user no waiting time and nothing has been written yet.
    if (benchmark_running(app))
        return fail_with(kMeasurementRuns);
    if (TRY(engine::active_session(db)))
        return fail_with("Bitte zuerst das aktive Profil deaktivieren, damit alle Einstellungen zurückgesetzt sind.");
    auto release = TRY(offered_release(app, version));

    std::optional<fs::path> database_for_target;
    auto fits = compatibility(app, release, build);
    // There are three ways on. NeedsBackup continues only with acceptOldDatabase and keeps the
    // backup's path for the job, Blocked ends with its own reason, and any other result continues
    // without a database to bring in.
    if (const auto* backup = std::get_if<update::NeedsBackup>(&fits)) {
        if (!in.arg<bool>("acceptOldDatabase"))
            return fail_with(
                "Für diese Version muss eine ältere Datenbank eingespielt werden. Das wurde nicht bestätigt.");
        database_for_target = backup->file;
    } else if (const auto* blocked = std::get_if<update::Blocked>(&fits)) {
        return fail_with(blocked->reason);
    }

    auto config = update_config(store::load_settings(db), build);
    // An earlier cancel leaves the flag set, and this download would see it at once.
    app.download_cancel = false;
    store::log_info(db, kUpdateArea, fmt::format("Lade Version {}.", version));
    std::error_code ec;
    // The paths below are handed to another process, so a relative data folder is made absolute
    // first. If that fails, the path is used as it stands.
    auto updates = fs::absolute(updates_folder(app), ec);
    if (ec)
        updates = updates_folder(app);
    WindowEvents events(in.handle());
    auto setup =
        update::download_release(config, release, updates, app.download_cancel,
                                 update::new_progress_emitter(events, std::string(event::kUpdateProgress), version));
    if (!setup) {
        store::log_error(db, kUpdateArea,
                         fmt::format("Version {}: {}", version, base::format_core_error(setup.error())));
        return base::fail(std::move(setup.error()));
    }

    // From here to the start of the supervisor a failing step returns its error while this version
    // keeps running, because nothing has touched the installation.
    TRY(update::supervisor_missing_error(copy_supervisor(app, updates)));
    store::log_info(db, kUpdateArea, fmt::format("Wechsle von {} zu {}.", kAppVersion, version));

    // The job carries what the supervisor has to know, since this process will be gone while it
    // works.
    update::Job job;
    job.token = update::new_update_token();
    job.app_pid = static_cast<std::uint32_t>(::getpid());
    job.install_dir = app.install_dir;
    // Only the file name is kept because install_dir already holds the folder. The job is written
    // as text, hence the conversion to UTF-8.
    job.exe = base::utf8_lossy(TRY(in.handle().self_info().program_path()).filename().string());
    job.setup = *setup;
    // The checksum is taken from the release entry, not computed from the downloaded file, so a
    // file that changed after the download would not match it.
    job.setup_sha256 = release.sha256;
    job.database = db.path();
    // The backup is made after the download, so it holds the database as it is shortly before the
    // switch. For version 2.2.0 the name part is "vor-2.2.0". Without a backup there is no switch.
    job.database_backup = TRY(backup_to_folder(app, fmt::format("vor-{}", version)));
    job.from = kAppVersion;
    job.to = release.version;
    job.database_for_target = std::move(database_for_target);
    job.work_dir = updates;
    job.health_timeout_s = update::kHealthTimeoutSeconds;

    TRY(remember_running_version(db, release.version));
    const auto job_file = updates / update::kJobFile;
    // The file must be written completely before the next step, because its path is the only
    // argument the supervisor gets.
    TRY(base::write_file_bytes(job_file, TRY(update::job_to_text(job))));
    TRY(in.handle().launcher().start_program(updates / update::kSupervisorProgram, {job_file.string()}, updates));
    // The supervisor waits for this process to end before it touches the installation.
    quit_app(in.handle());
    return Value(nullptr);
}

// The health token is consumed by the first call, also when the mark cannot be written: the
// supervisor then rolls back, and a second try would only race it.
Result<Value> app_ready(CommandInputs& in) {
    App& app = in.app();
    return app.health_token.with([&](std::optional<std::string>& token) -> Result<Value> {
        auto taken = std::exchange(token, std::nullopt);
        // There is no token when the process was started without one, and on every call after the
        // first. Both are answered with null and write no marker.
        if (!taken)
            return Value(nullptr);
        // The marker comes before the log row, so the row never claims a running version whose
        // report could not be written.
        TRY(update::write_healthy_marker(updates_folder(app), *taken));
        store::log_info(*app.db, kUpdateArea, fmt::format("Version {} läuft.", kAppVersion));
        return Value(nullptr);
    });
}

// Every running download sees the flag at its next chunk; the next download clears it.
Result<Value> cancel_download(CommandInputs& in) {
    in.app().download_cancel = true;
    return Value(nullptr);
}

} // namespace

Result<update::Release> offered_release(App& app, std::string_view version) {
    // The channel is read anew on each call. After a change of channel, a version seen in the old
    // one is found only if the new channel's cached manifest lists it too.
    auto settings = store::load_settings(*app.db);
    auto manifest = update::cached_manifest(*app.db, settings.update_channel);
    if (!manifest)
        return base::fail(base::message_error("Bitte zuerst nach Updates suchen."));
    for (const auto& release : manifest->releases)
        if (release.version == version)
            return release;
    return base::fail(base::message_error("Diese Version bietet der Server nicht mehr an."));
}

// The lambdas hold their own copies of build, because they are called long after this parameter is
// gone.
void add_update_commands(CommandBodies& bodies, UpdateBuild build) {
    bodies.set("get_update_info", get_update_info_command)
        .set("check_update",
             [build](CommandInputs& in) -> Result<Value> {
                 return update::update_info_to_json(TRY(check_and_log(in.app(), build)));
             })
        .set("snooze_update", snooze_update)
        .set("check_compatibility", [build](CommandInputs& in) { return check_compatibility(in, build); })
        .set("install_version", [build](CommandInputs& in) { return install_version(in, build); })
        .set("app_ready", app_ready)
        .set("cancel_download", cancel_download);
}

void update_check_thread(AppHandle& handle, const UpdateBuild& build) {
    auto app = handle.state();
    if (!app)
        return;
    auto info = check_and_log(*app, build);
    if (!info)
        return;
    auto json = update::update_info_to_json(*info);
    const auto& available = json.at("available");
    const auto& snoozed = json.at("snoozed");
    // A notification needs an offer, a snoozed value that is exactly false and the user's setting.
    // The setting is loaded last, only when the first conditions hold.
    if (!available.is_null() && snoozed.is_boolean() && !snoozed.get<bool>() &&
        store::load_settings(*app->db).notify_update) {
        // A version that is missing or no text becomes an empty string, so the notification still
        // appears.
        auto version = available.is_object() && available.contains("version") && available.at("version").is_string()
                           ? available.at("version").get<std::string>()
                           : std::string();
        show_notification(handle, "Ein neues Update für Pelvaro ist verfügbar.",
                          fmt::format("Installiert: {}, verfügbar: {}", kAppVersion, version));
    }
    // The windows are informed even when the notification was held back, so a snoozed offer still
    // reaches them.
    send_update_info(handle, *info);
}

void start_update_check_thread(AppHandle& handle) {
    try {
        // The detached thread keeps only a reference, so handle must outlive it. Nobody joins this
        // thread.
        std::thread([&handle] { update_check_thread(handle); }).detach();
    } catch (const std::system_error&) {
        // Without a thread there is no check this time; the loop tries again at the next interval.
    }
}

} // namespace pelvaro::app
