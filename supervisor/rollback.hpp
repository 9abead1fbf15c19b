#pragma once

// Putting an installation back after a failed update, and swapping a database file in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/base/result.hpp"
#include "core/update/hand_over.hpp"
#include "supervisor/context.hpp"

namespace pelvaro::supervisor {

using base::Result;

// A folder another program still has open may refuse to go for a moment: each folder step of a
// roll-back is tried this often with this pause after each failure, then once more.
inline constexpr int kFolderAttempts = 20;
inline constexpr std::chrono::milliseconds kFolderPause{500};

// The Uninstall entries of the current user, whose shown version a roll-back puts back.
inline constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Runs `step` as told above; only the last attempt's error is returned.
Result<void> retry_folder_step(const base::Clock& clock, const std::function<Result<void>()>& step);

// Puts install_dir back as `previous` holds it, the database back as database_backup holds it, and
// the version shown in the Uninstall entries of install_dir back to the job's "from". Stops at the
// first step that fails; the registry step never fails.
Result<void> roll_back(const update::Job& job, const std::filesystem::path& previous, const Context& context);

// Puts a checked database backup in place of the live database file, without the live one's
// write-ahead log and shared-memory files. A backup that fails its check changes nothing.
Result<void> restore_database(const std::filesystem::path& backup, const std::filesystem::path& database);

// A folder that does not exist counts as removed.
Result<void> remove_dir_if_exists(const std::filesystem::path& folder);

// Copies the folder tree; links, also to folders, are copied as the files they point to, never
// followed as folders. The first failure ends the copy, leaving what was copied so far.
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// Nothing when the roll-back worked; otherwise the failure and the roll-back's error in one message.
Result<void> with_rollback_error(const Result<void>& rolled_back, const base::CoreError& failure);

// Sets DisplayVersion of every Uninstall entry of the current user whose InstallLocation names
// install_dir, in its own form or in the machine's Windows form. Failures are passed over.
void set_uninstall_version(platform::Machine& machine, const std::filesystem::path& install_dir,
                           std::string_view version);

} // namespace pelvaro::supervisor
