#pragma once

// The files through which Pelvaro and vokt-supervisor hand an update over, all in the folder
// "updates" of the data folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::update {

inline constexpr std::string_view kSetupsFolder = "setups";
inline constexpr std::string_view kJobFile = "job.json";
inline constexpr std::string_view kOutcomeFile = "outcome.json";
inline constexpr std::string_view kHealthyFile = "healthy";
inline constexpr std::string_view kSupervisorProgram = "vokt-supervisor.exe";
inline constexpr std::string_view kSupervisorLog = "supervisor.log";
inline constexpr std::string_view kPreviousFolder = "previous";
// Held by the supervisor that carries out a job, so that a second one on the folder is refused.
inline constexpr std::string_view kUpdateLockFile = "update.lock";
inline constexpr std::uint64_t kHealthTimeoutSeconds = 60;

// One update job ("job.json").
struct Job {
    std::string from;
    std::string to;
    std::string token;
    std::uint32_t app_pid = 0;
    std::filesystem::path install_dir;
    std::string exe; // file name alone: no folder part, not "." or ".."
    std::filesystem::path setup;
    std::string setup_sha256;
    std::filesystem::path database;
    std::filesystem::path database_backup;
    std::optional<std::filesystem::path> database_for_target;
    std::filesystem::path work_dir;
    std::uint64_t health_timeout_s = kHealthTimeoutSeconds;

    bool operator==(const Job&) const = default;
};

// The result of one job ("outcome.json").
struct Outcome {
    bool ok = false;
    std::string from;
    std::string to;
    std::string at;
    std::string message;

    bool operator==(const Outcome&) const = default;
};

// A new update token: a random version-4 UUID, 36 lower-case characters.
std::string new_update_token();

// The job as the text of "job.json": pretty JSON, every path made absolute first, since the
// supervisor runs in another working folder. A path that is no Unicode fails as a JSON error.
Result<std::string> job_to_text(const Job& job);
// Keys in any order, unknown ones skipped; database_for_target may be null or absent. An exe that is
// no file name alone fails like any value of the wrong kind.
Result<Job> parse_job(std::string_view text);

base::json::Value outcome_to_json(const Outcome& outcome);
Result<std::string> outcome_to_text(const Outcome& outcome);
// All five keys with their types; unknown keys skipped.
Result<Outcome> parse_outcome(std::string_view text);

// "setups" of the updates folder joined with the name the server gives the installer.
std::filesystem::path installer_path(const std::filesystem::path& updates, const Release& release);

// Reads and deletes "outcome.json". A file that cannot be read stays; one that can is deleted
// whether or not it parses, so a damaged outcome is not read again.
std::optional<Outcome> take_outcome(const std::filesystem::path& updates);

// Writes the token as the whole of "healthy"; the folder must exist.
Result<void> write_healthy_marker(const std::filesystem::path& updates, std::string_view token);

// The copy of the supervisor program: any failure becomes the one message that helps the user.
Result<void> supervisor_missing_error(Result<void> copied);

} // namespace pelvaro::update
