#pragma once

// The simulated Windows machine: one SQLite file (sim.db) in a folder plus its drive_c/ tree.
// Several processes may use the same folder at once.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelvaro/platform/machine.hpp"

namespace pelvaro::platform::sim {

struct ServiceConfig {
    std::string name;
    std::uint32_t state = service_state::stopped;
    std::uint32_t start_type = service_start::demand;
    // Status queries a start or stop stays pending before it arrives; -1: it never arrives.
    int start_polls = 0;
    int stop_polls = 0;
};

struct PowerPlan {
    Guid guid;
    std::string name;
};

struct Broadcast {
    std::int64_t id = 0;
    std::string area;
};

// What the shell was asked to open.
struct OpenedFile {
    std::string file;
    std::string arguments;
    std::optional<std::string> folder;
};

// A failure the next calls of one operation report, for tests. `target` is a key path, value name,
// service name or "*" for any. Code 0 on "registry.set" or "registry.delete": the write reports
// success and changes nothing.
struct Fault {
    std::string operation; // "registry.open", "registry.create", "registry.query", "registry.set",
                           // "registry.delete", "registry.enum", "service.open", "service.query",
                           // "service.config", "service.start", "service.stop", "power.active",
                           // "power.set_active", "power.read", "power.write", "power.name",
                           // "mouse.get", "mouse.set"
    std::string target = "*";
    std::uint32_t code = 0;
    int count = -1; // -1: every call
};

// What the PresentMon stand-in does when it is started (vokt-sim presentmon install).
struct PresentMonBehaviour {
    enum class Output { rows, no_file, no_rows };
    Output output = Output::rows;
    int linger_seconds = 0; // how long it keeps running after the capture
    bool instant = false;   // writes the whole table at once, without waiting the delay or the seconds
};

class SimMachine final : public Machine {
public:
    // Opens (and on first use creates and seeds) the machine in `dir`; the error is a German text.
    static OpenResult<std::shared_ptr<SimMachine>> open(const std::filesystem::path& dir);
    ~SimMachine() override;

    Registry& registry() override;
    Services& services() override;
    Power& power() override;
    Desktop& desktop() override;
    Files& files() override;
    Environment& environment() override;
    Elevation& elevation() override;
    Processes& processes() override;
    ProgramWindows& program_windows() override;
    Shell& shell() override;
    SharedMemory& shared_memory() override;
    SystemInfo& system_info() override;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path drive() const { return dir_ / "drive_c"; }

    // --- control of the machine, for vokt-sim and tests; ignore elevation ---
    void set_registry_value(Hive hive, std::string_view key, std::string_view name, const RegValue& value);
    void delete_registry_value(Hive hive, std::string_view key, std::string_view name);
    void delete_registry_key(Hive hive, std::string_view key); // with its subkeys and values
    std::optional<RegValue> registry_value(Hive hive, std::string_view key, std::string_view name);

    void set_service(const ServiceConfig& config);
    std::optional<ServiceConfig> service(std::string_view name);
    std::vector<ServiceConfig> list_services();

    void add_power_plan(const Guid& guid, std::string_view name);
    void remove_power_plan(const Guid& guid);
    std::vector<PowerPlan> list_power_plans();
    void set_active_power_plan(const Guid& guid);
    void set_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting, std::uint32_t value);
    void remove_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting);

    void set_mouse(const MouseParameters& parameters);
    std::vector<Broadcast> broadcasts();

    // A file's signature check result and its version resource strings.
    void set_signer(std::string_view path, std::uint32_t status, std::optional<std::string> signer);
    void set_version_string(std::string_view path, std::string_view name, std::string_view value);

    std::vector<OpenedFile> opened();

    void set_presentmon_behaviour(const PresentMonBehaviour& behaviour);
    PresentMonBehaviour presentmon_behaviour();

    // Shared memory of this machine is named "/pelvaro-<machine id>-..." so that machines never meet.
    std::string shared_memory_prefix();

    // The next `count` elevation prompts are declined.
    void decline_elevations(int count);
    int pending_declines();

    // For crash tests: the process ends at once (SIGKILL) right after its `count`-th change of the
    // machine (starting a program and ending one by force count too); 0 switches that off.
    void crash_after_changes(int count);
    // The changes left before that crash; 0 once it happened or when it is off.
    int crash_countdown();
    void note_change();

    void add_fault(const Fault& fault);
    void clear_faults();

    // The operation's injected failure, if one is due (used by the ports).
    std::optional<OsError> take_fault(std::string_view operation, std::string_view target);

    // Runs f(db) under the machine's lock; for the ports.
    template <class F> auto with_db(F&& f) {
        std::lock_guard lock(mutex_);
        return f(db_);
    }

private:
    explicit SimMachine(std::filesystem::path dir);
    void seed();
    void make_ports();

    std::filesystem::path dir_;
    std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    struct Ports;
    std::unique_ptr<Ports> ports_;
};

} // namespace pelvaro::platform::sim
