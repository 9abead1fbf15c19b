#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/version.hpp"
#include "app/ports/self_info.hpp"
#include "app/state/bench_run.hpp"
#include "app/state/guarded.hpp"
#include "core/base/json.hpp"
#include "core/engine/engine.hpp"
#include "core/store/database.hpp"
#include "core/system/monitor/system_monitor.hpp"
#include "core/system/processes/process_scan.hpp"
#include "core/tools/installer.hpp"
#include "core/tools/tool_offer.hpp"
#include "core/update/hand_over.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kDatabaseFile = "pelvaro.db";
inline constexpr std::string_view kUpdatesFolder = "updates";
inline constexpr std::string_view kHelperProgram = "vokt-helper.exe";

// The state every command, thread and window handler shares, built once at start and kept until
// the process ends. The first four fields never change and are read without a lock.
struct App {
    App(std::unique_ptr<store::Database> db_, std::unique_ptr<engine::Engine> engine_, std::filesystem::path data_dir_,
        std::filesystem::path install_dir_, std::optional<update::Outcome> outcome)
        : db(std::move(db_)), engine(std::move(engine_)), data_dir(std::move(data_dir_)),
          install_dir(std::move(install_dir_)), update_outcome(std::move(outcome)) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const std::unique_ptr<store::Database> db;
    const std::unique_ptr<engine::Engine> engine;
    const std::filesystem::path data_dir;
    const std::filesystem::path install_dir;
    std::atomic<bool> download_cancel{false};
    std::atomic<bool> installing_update{false}; // set while install_version runs
    Guarded<std::optional<system::Snapshot>> latest_snapshot;
    Guarded<std::vector<system::ProcessEntry>> latest_processes;
    Guarded<BenchRun> bench_run;     // idle, or the run in progress with its flags
    RunThreads bench_threads;        // run threads not ended yet, waited for when the program ends
    std::atomic<bool> ending{false}; // the program ends: a run still going is thrown away
    Guarded<std::map<std::string, tools::ToolOffer>> tool_offers;               // the last offer per tool
    Guarded<std::map<std::string, tools::CheckedInstaller>> checked_installers; // the last good check per tool
    tools::ToolSites tool_sites; // the analysis programs' hosts; tests point them at a local server
    Guarded<std::optional<base::json::Value>> pending_prompt; // the "ask" notice of the prompt window
    Guarded<std::optional<std::string>> health_token;
    Guarded<std::optional<update::Outcome>> update_outcome;
    Guarded<std::map<std::string, std::string>> failed_hotkeys; // action id to error text
    Guarded<base::json::Value> overlay_payload;                 // null until the first publish
    // Held over a load, change and store of the settings record, so that two presses or a press and
    // the tray close together each see the other's change.
    std::mutex settings_lock;
};

// Install and uninstall wait for a running measurement.
inline bool benchmark_running(const App& app) {
    return app.bench_run.get().has_value();
}
inline constexpr std::string_view kMeasurementRuns = "Es läuft eine Messung. Bitte zuerst beenden.";

// Opens the machine of the process, then the database of the data folder, seeds the default profiles, finds the program
// folder, reads the learned program places and takes the outcome of the last update.
Result<std::unique_ptr<App>> build_app_state(SelfInfo& self, const base::Clock& clock = base::system_clock());

} // namespace pelvaro::app
