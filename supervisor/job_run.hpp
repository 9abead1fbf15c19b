#pragma once

// One update, carried out while Pelvaro is closed: wait for the old process, check the installer,
// save the program folder, install, start the new version and wait for it to report healthy; on
// failure put everything back and start the previous version again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/update/hand_over.hpp"
#include "pelvaro/platform/child_process.hpp"
#include "pelvaro/platform/held_file.hpp"
#include "supervisor/context.hpp"
#include "supervisor/supervisor_log.hpp"

namespace pelvaro::supervisor {

using base::Result;

inline constexpr std::uint64_t kAppExitWaitSeconds = 60;
inline constexpr std::chrono::milliseconds kHealthPoll{250};

// Exit codes: 0 the update is installed, 1 it failed or there was nothing to report on, 2 no job
// file was named.
int supervisor_main(int argc, char** argv);

// Reads the job file and carries the job out. Fails only when the job cannot be read, another
// supervisor holds the updates folder (nothing is changed then but a log line), the outcome cannot be
// written or the previous version cannot be started again; every other failure is an outcome that is
// not ok.
Result<update::Outcome> run_job(const std::filesystem::path& job_file, const Context& context);

// true when the process has ended within `seconds`, or cannot be watched because it is gone.
bool wait_for_exit(std::uint32_t pid, std::uint64_t seconds);

// Refuses a job whose data would be copied into its own backup and removed by a roll-back: the
// updates folder, the database or its backup inside the program folder.
Result<void> check_data_outside_install(const update::Job& job);

// Swaps in the target's database when the job names one, runs the checked installer, starts the new
// version and waits for its health mark. The new version is left running when it reports in time.
Result<void> install_and_wait_healthy(const update::Job& job, const platform::HeldFile& installer,
                                      const SupervisorLog& log, const Context& context);

// Starts the program file exe of install_dir there, with these arguments; does not wait.
Result<platform::ChildProcess> start_app(const update::Job& job, const std::vector<std::string>& arguments);

} // namespace pelvaro::supervisor
