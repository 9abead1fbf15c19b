/*
 * Keeps a simulated Windows machine in one SQLite file and hands out the ports that work on it.
 * open() prepares the folder and file, runs seed() and then make_ports(); the order matters, since
 * building the ports already reads the meta table. The store helpers take a bare database handle
 * and leave locking and transactions to their callers. Control methods run inside with_db, whose
 * lock keeps threads apart, while SQLite's locking covers other processes. Faults, declines and
 * the crash countdown live in the file too, so they reach across processes.
 */
#include "pelvaro/sim/sim_machine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <signal.h>
#include <unistd.h>

#include "linux/posix_shared_memory.hpp"
#include "linux/proc_system_info.hpp"
#include "linux/x11_windows.hpp"
#include "pelvaro/platform/system_messages.hpp"
#include "sim/sim_db.hpp"
#include "sim/sim_desktop.hpp"
#include "sim/sim_elevation.hpp"
#include "sim/sim_environment.hpp"
#include "sim/sim_files.hpp"
#include "sim/sim_power.hpp"
#include "sim/sim_processes.hpp"
#include "sim/sim_registry.hpp"
#include "sim/sim_services.hpp"
#include "sim/sim_shell.hpp"
#include "sim/sim_store.hpp"

namespace pelvaro::platform::sim {
namespace store {

// Strips backslashes at both ends, so "\Software\Foo" and "Software\Foo" name the same row. A path
// of nothing but backslashes becomes empty, which stands for the root of the hive.
std::string normalize_key(std::string_view path) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return std::string(path);
}

// "Software\Foo" gives "Software"; a key directly below the hive gives the empty root path.
std::string parent_key(std::string_view normalized) {
    auto slash = normalized.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(normalized.substr(0, slash));
}

// The root has no row of its own and counts as present. Other paths match without regard to ASCII
// case through the column's NOCASE collation.
bool key_exists(sqlite3* db, Hive hive, std::string_view key) {
    if (key.empty())
        return true;
    Stmt s(db, "SELECT 1 FROM reg_keys WHERE hive=?1 AND path=?2");
    s.bind(1, static_cast<std::int64_t>(hive)).bind(2, key);
    return s.step();
}

// Creates the missing ancestors first, then the key. With only "A" present, "A\B\C" adds "A\B" and
// then "A\B\C". The recursion ends at an existing key or at the empty root. Several rows may be
// written, so callers that need all or nothing open a transaction around it.
void ensure_key(sqlite3* db, Hive hive, std::string_view key) {
    if (key.empty() || key_exists(db, hive, key))
        return;
    std::string parent = parent_key(key);
    ensure_key(db, hive, parent);
    Stmt s(db, "INSERT INTO reg_keys(hive,path,parent,name) VALUES(?1,?2,?3,?4)");
    auto slash = key.rfind('\\');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    s.bind(1, static_cast<std::int64_t>(hive)).bind(2, key).bind(3, parent).bind(4, name).run();
}

// Works from the leaves upwards. subkeys returns a finished list, so no query is still reading
// reg_keys while the recursion deletes from it. A key that does not exist simply deletes nothing.
void delete_key_tree(sqlite3* db, Hive hive, std::string_view key) {
    for (const auto& child : subkeys(db, hive, key))
        delete_key_tree(db, hive, std::string(key) + "\\" + child);
    Stmt(db, "DELETE FROM reg_values WHERE hive=?1 AND key_path=?2")
        .bind(1, static_cast<std::int64_t>(hive))
        .bind(2, key)
        .run();
    Stmt(db, "DELETE FROM reg_keys WHERE hive=?1 AND path=?2")
        .bind(1, static_cast<std::int64_t>(hive))
        .bind(2, key)
        .run();
}

// Returns the names of direct children, not their full paths; delete_key_tree joins them to the
// parent again.
std::vector<std::string> subkeys(sqlite3* db, Hive hive, std::string_view key) {
    Stmt s(db, "SELECT name FROM reg_keys WHERE hive=?1 AND parent=?2 AND path<>'' ORDER BY name COLLATE NOCASE");
    s.bind(1, static_cast<std::int64_t>(hive)).bind(2, key);
    std::vector<std::string> names;
    while (s.step())
        names.push_back(s.text(0));
    return names;
}

// Ordering by id lists values in the order in which they were first written, unlike subkeys, which
// sorts by name.
std::vector<std::string> values(sqlite3* db, Hive hive, std::string_view key) {
    Stmt s(db, "SELECT name FROM reg_values WHERE hive=?1 AND key_path=?2 ORDER BY id");
    s.bind(1, static_cast<std::int64_t>(hive)).bind(2, key);
    std::vector<std::string> names;
    while (s.step())
        names.push_back(s.text(0));
    return names;
}

// No result means that the value is absent; a value with empty data still comes back, with an
// empty byte vector.
std::optional<RegValue> get_value(sqlite3* db, Hive hive, std::string_view key, std::string_view name) {
    Stmt s(db, "SELECT type,data FROM reg_values WHERE hive=?1 AND key_path=?2 AND name=?3");
    s.bind(1, static_cast<std::int64_t>(hive)).bind(2, key).bind(3, name);
    if (!s.step())
        return std::nullopt;
    return RegValue{static_cast<RegType>(s.integer(0)), s.blob(1)};
}

// Creates the key if needed, then updates or inserts. Run it inside a transaction, as
// set_registry_value and seed do, or a failure in between can leave a key without its value.
void put_value(sqlite3* db, Hive hive, std::string_view key, std::string_view name, const RegValue& value) {
    ensure_key(db, hive, key);
    // an existing value keeps its place in the enumeration order
    Stmt update(db, "UPDATE reg_values SET type=?4,data=?5 WHERE hive=?1 AND key_path=?2 AND name=?3");
    update.bind(1, static_cast<std::int64_t>(hive))
        .bind(2, key)
        .bind(3, name)
        .bind(4, static_cast<std::int64_t>(value.type))
        .bind_blob(5, value.data)
        .run();
    // SQLite counts matched rows even if the new content equals the old, so writing the same value
    // again does not fall through to the insert and hit the UNIQUE rule.
    if (sqlite3_changes(db) > 0)
        return;
    Stmt insert(db, "INSERT INTO reg_values(hive,key_path,name,type,data) VALUES(?1,?2,?3,?4,?5)");
    insert.bind(1, static_cast<std::int64_t>(hive))
        .bind(2, key)
        .bind(3, name)
        .bind(4, static_cast<std::int64_t>(value.type))
        .bind_blob(5, value.data)
        .run();
}

// Tells whether a value was there. The key stays, even if this was its last value.
bool remove_value(sqlite3* db, Hive hive, std::string_view key, std::string_view name) {
    Stmt s(db, "DELETE FROM reg_values WHERE hive=?1 AND key_path=?2 AND name=?3");
    s.bind(1, static_cast<std::int64_t>(hive)).bind(2, key).bind(3, name).run();
    return sqlite3_changes(db) > 0;
}

// Keeps an absent entry apart from an empty one; callers supply their own default through
// value_or.
std::optional<std::string> meta(sqlite3* db, std::string_view key) {
    Stmt s(db, "SELECT value FROM meta WHERE key=?1");
    s.bind(1, key);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

// Inserts or overwrites in a single statement, so a reader in another process sees either the old
// or the new text.
void set_meta(sqlite3* db, std::string_view key, std::string_view value) {
    Stmt(db, "INSERT INTO meta VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=?2")
        .bind(1, key)
        .bind(2, value)
        .run();
}

} // namespace store

namespace {

// Runs on each open, so IF NOT EXISTS must stay; it adds missing tables to an existing file but
// does not alter the columns of one already there. NOCASE columns let plain comparisons and UNIQUE
// rules ignore ASCII case, as registry and service names need. signers.path and versions.path lack
// it, so queries on them must add COLLATE NOCASE themselves. Power GUIDs compare exactly and
// therefore need one fixed spelling.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS reg_keys (id INTEGER PRIMARY KEY, hive INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,
  parent TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL, UNIQUE (hive, path));
CREATE TABLE IF NOT EXISTS reg_values (id INTEGER PRIMARY KEY, hive INTEGER NOT NULL,
  key_path TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL,
  UNIQUE (hive, key_path, name));
CREATE TABLE IF NOT EXISTS services (name TEXT PRIMARY KEY COLLATE NOCASE, state INTEGER NOT NULL,
  start_type INTEGER NOT NULL, start_polls INTEGER NOT NULL DEFAULT 0, stop_polls INTEGER NOT NULL DEFAULT 0,
  pending_left INTEGER NOT NULL DEFAULT 0, pending_target INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS power_plans (guid TEXT PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS power_values (plan TEXT NOT NULL, subgroup TEXT NOT NULL, setting TEXT NOT NULL,
  ac INTEGER NOT NULL, PRIMARY KEY (plan, subgroup, setting));
CREATE TABLE IF NOT EXISTS broadcasts (id INTEGER PRIMARY KEY, area TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS signers (path TEXT PRIMARY KEY, status INTEGER NOT NULL, signer TEXT);
CREATE TABLE IF NOT EXISTS versions (path TEXT NOT NULL, name TEXT NOT NULL COLLATE NOCASE, value TEXT NOT NULL,
  PRIMARY KEY (path, name));
CREATE TABLE IF NOT EXISTS opened (id INTEGER PRIMARY KEY, file TEXT NOT NULL, arguments TEXT NOT NULL,
  folder TEXT);
CREATE TABLE IF NOT EXISTS faults (id INTEGER PRIMARY KEY, operation TEXT NOT NULL, target TEXT NOT NULL COLLATE NOCASE,
  code INTEGER NOT NULL, remaining INTEGER NOT NULL);
)sql";

// For the constants below: the result is dereferenced unchecked, so the text must be a valid GUID.
Guid guid(std::string_view text) {
    return *parse_guid(text);
}

// key and name are views and must point at text that outlives the list, such as string literals;
// the value owns its bytes.
struct SeedValue {
    Hive hive;
    std::string_view key;
    std::string_view name;
    RegValue value;
};

const Guid kBalanced = guid("381b4222-f694-41f0-9685-ff5bb260df2e");
const Guid kHighPerformance = guid("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c");
const Guid kPowerSaver = guid("a1841308-3541-4fab-bc81-f71556f20b4a");

// One setting with its value in each of the three seeded plans. The GUID texts go into the table
// as written here, while set_power_value stores what format_guid yields; the spellings must agree,
// or the same setting would get two rows.
struct SeedPowerSetting {
    std::string_view subgroup;
    std::string_view setting;
    std::uint32_t balanced, high, saver;
};

// USB selective suspend, PCIe link state, minimum processor state, core parking minimum.
constexpr SeedPowerSetting kPowerSettings[] = {
    {"2a737441-1930-4402-8d77-b2bebba308a3", "48e6b7a6-50f5-4782-a5d4-53bb8f07e226", 1, 0, 1},
    {"501a4d13-42af-4429-9fd1-a8218c268e20", "ee12f906-d277-404b-b6da-e5fa1a576df5", 1, 0, 2},
    {"54533251-82be-4824-96c1-47b60b740d00", "893dee8e-2bef-41e0-89c6-b55d0929964c", 5, 100, 5},
    {"54533251-82be-4824-96c1-47b60b740d00", "0cc5b647-c1df-4637-891a-dec35c318583", 10, 100, 10},
};

// The adapter entries in seed_values spell this path out again with their subkey, so a change here
// has to be made there as well.
constexpr std::string_view kDisplayClass =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// The first-run content of the registry. The order counts twice: values are enumerated as they
// were inserted, and a key keeps the spelling of its first use. For example, "SOFTWARE\Microsoft"
// is created first, and the later "Software\Microsoft\..." entries land below that same key
// because paths ignore case.
std::vector<SeedValue> seed_values() {
    const auto cu = Hive::current_user;
    const auto lm = Hive::local_machine;
    return {
        // Game mode and Game Bar: the game mode is on (absent counts as on), the controller button opens the bar.
        {cu, "Software\\Microsoft\\GameBar", "UseNexusForGameBarEnabled", reg_dword(1)},
        {cu, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "EnableTransparency", reg_dword(1)},
        {cu, "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR", "AppCaptureEnabled", reg_dword(1)},
        {cu, "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR", "HistoricalCaptureEnabled", reg_dword(0)},
        {cu, "System\\GameConfigStore", "GameDVR_Enabled", reg_dword(1)},
        {cu, "Software\\Microsoft\\DirectX\\UserGpuPreferences", "DirectXUserGlobalSettings",
         reg_text("VRROptimizeEnable=0;")},
        {lm, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode", reg_dword(1)},
        {lm, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName", reg_text("Windows 10 Pro")},
        {lm, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber", reg_text("22631")},
        {lm, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "DisplayVersion", reg_text("23H2")},
        // One graphics card; the class key also holds a key that is no adapter.
        {lm, std::string_view(kDisplayClass), "Class", reg_text("Display")},
        {lm, "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000", "DriverDesc",
         reg_text("NVIDIA GeForce RTX 4070")},
        {lm, "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000",
         "MatchingDeviceId", reg_text("pci\\ven_10de&dev_2786")},
        {lm, "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000", "DriverVersion",
         reg_text("32.0.15.6094")},
        {lm, "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\Properties",
         "Security", reg_binary({1, 0})},
        // Autostart entries of the user and of the machine, one of them switched off.
        {cu, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Discord",
         reg_text("\"C:\\Users\\Spieler\\AppData\\Local\\Discord\\Update.exe\" --processStart Discord.exe")},
        {cu, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Steam",
         reg_text("\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent")},
        {cu, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run", "Steam",
         reg_binary({3, 0, 0, 0, 0x5a, 0x1c, 0x3b, 0x7e, 0x2d, 0x4f, 0xd9, 0x01})},
        {lm, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "SecurityHealth",
         reg_text("C:\\Windows\\system32\\SecurityHealthSystray.exe", RegType::expand_sz)},
        {lm, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "RtkAudUService",
         reg_text("\"C:\\Windows\\System32\\DriverStore\\FileRepository\\RtkAudUService64.exe\" -background")},
        {lm, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "EADM",
         reg_text("\"C:\\Program Files\\Electronic Arts\\EA Desktop\\EA Desktop\\EALauncher.exe\" -silent")},
        {lm, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run", "RtkAudUService",
         reg_binary({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
}

// Creates missing parent folders and replaces an existing file, so seeding again after an
// interrupted first run ends with the same content.
void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Prefers the project's own message for the code and falls back to the C library's text.
std::string errno_text(int code) {
    auto text = errno_message(code);
    return text ? std::string(*text) : std::string(std::strerror(code));
}

} // namespace

// Failures become a text that names the folder. A machine given up halfway is destroyed by its
// shared_ptr, which also closes the database handle.
OpenResult<std::shared_ptr<SimMachine>> SimMachine::open(const std::filesystem::path& dir) {
    auto failed = [&](std::string_view reason) {
        return std::unexpected(
            fmt::format("Die simulierte Maschine in „{}“ lässt sich nicht öffnen: {}", dir.string(), reason));
    };
    std::error_code ec;
    // An existing folder is no error here; the access check below then finds out whether it can be
    // used.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return failed(errno_text(ec.value()));
    // SQLite would fall back to reading only, and the first change would fail far from here.
    if (access(dir.c_str(), R_OK | W_OK | X_OK) != 0)
        return failed(errno_text(errno));
    const auto path = dir / "sim.db";
    try {
        // The constructor is private, so std::make_shared could not call it.
        auto machine = std::shared_ptr<SimMachine>(new SimMachine(dir));
        // NOMUTEX leaves out SQLite's per-connection lock, which is why code sharing this handle
        // between threads must go through with_db. The handle is stored in the machine at once, so
        // the destructor closes it even if opening fails.
        if (int rc = sqlite3_open_v2(path.c_str(), &machine->db_,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
            rc != SQLITE_OK)
            throw SimDbError("open", rc, machine->db_ ? sqlite3_errmsg(machine->db_) : sqlite3_errstr(rc));
        // a write-protected file opens for reading only
        if (sqlite3_db_readonly(machine->db_, "main") == 1)
            return failed(errno_text(EACCES));
        // Waits up to 10 seconds for another process's lock instead of failing at once. It has to
        // be set before the statements below, which may already meet such a lock.
        sqlite3_busy_timeout(machine->db_, 10000);
        // Write-ahead logging lets other processes keep reading while one writes. This is also the
        // first statement to read the file, so a file that is no database shows up here.
        exec(machine->db_, "PRAGMA journal_mode=WAL");
        machine->seed();
        machine->make_ports();
        return machine;
    } catch (const SimDbError& e) {
        // The low byte of an extended code is the primary one: SQLITE_IOERR_READ, 266, would give
        // 10, SQLITE_IOERR. Without the mask an extended variant would miss the comparison.
        if ((e.code & 0xff) == SQLITE_NOTADB)
            return failed(fmt::format("„{}“ ist keine Datenbank.", path.string()));
        return failed("Datenbankfehler: " + e.message);
    } catch (const std::filesystem::filesystem_error& e) {
        return failed(errno_text(e.code().value()));
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

// Fills a new machine once. The immediate transaction makes a second process wait, and it then
// finds the "seeded" mark instead of inserting the rows again. If anything throws, the rows are
// rolled back and the next open starts over; folders and files already written stay and are simply
// written again. It uses db_ without with_db because open() has not shared the machine yet.
void SimMachine::seed() {
    WriteTransaction tx(db_);
    exec(db_, kSchema);
    // Without this mark, each open would bring back values and services that a test had deleted or
    // changed.
    if (store::meta(db_, "seeded")) {
        tx.commit();
        return;
    }
    for (const auto& v : seed_values())
        store::put_value(db_, v.hive, v.key, v.name, v.value);

    struct SeedService {
        std::string_view name;
        std::uint32_t state, start_type;
    };
    constexpr SeedService kServices[] = {
        {"WSearch", service_state::running, service_start::automatic},
        {"SysMain", service_state::running, service_start::automatic},
        {"Spooler", service_state::running, service_start::automatic},
        {"DiagTrack", service_state::running, service_start::automatic},
        {"XblGameSave", service_state::stopped, service_start::demand},
        {"RemoteRegistry", service_state::stopped, service_start::disabled},
    };
    for (const auto& s : kServices)
        Stmt(db_, "INSERT INTO services(name,state,start_type) VALUES(?1,?2,?3)")
            .bind(1, s.name)
            .bind(2, static_cast<std::int64_t>(s.state))
            .bind(3, static_cast<std::int64_t>(s.start_type))
            .run();

    const std::pair<Guid, std::string_view> plans[] = {
        {kBalanced, "Ausbalanciert"}, {kHighPerformance, "Höchstleistung"}, {kPowerSaver, "Energiesparmodus"}};
    for (const auto& [g, name] : plans)
        Stmt(db_, "INSERT INTO power_plans VALUES(?1,?2)").bind(1, format_guid(g)).bind(2, name).run();
    // Each of the four settings is written for each of the three plans, 12 rows in total; the PCIe
    // row, for instance, gives 1, 0 and 2.
    for (const auto& s : kPowerSettings) {
        const std::pair<Guid, std::uint32_t> per_plan[] = {
            {kBalanced, s.balanced}, {kHighPerformance, s.high}, {kPowerSaver, s.saver}};
        for (const auto& [g, value] : per_plan)
            Stmt(db_, "INSERT INTO power_values VALUES(?1,?2,?3,?4)")
                .bind(1, format_guid(g))
                .bind(2, s.subgroup)
                .bind(3, s.setting)
                .bind(4, static_cast<std::int64_t>(value))
                .run();
    }
    store::set_meta(db_, "power.active", format_guid(kBalanced));
    // The same text is the fallback in SimDesktop::mouse_parameters; keep the two alike.
    store::set_meta(db_, "mouse", "6,10,1");
    store::set_meta(db_, "elevation.decline", "0");

    // The folders the program looks into, and two Startup-folder entries.
    for (const char* folder :
         {"Windows/System32", "Program Files", "Program Files (x86)", "ProgramData", "Users/Spieler/Downloads",
          "Users/Spieler/Documents", "Users/Spieler/AppData/Local/Temp"})
        std::filesystem::create_directories(drive() / folder);
    write_file(drive() / "Users/Spieler/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/Spotify.lnk",
               "shortcut");
    write_file(drive() / "Users/Spieler/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup/desktop.ini",
               "[.ShellClassInfo]");
    write_file(drive() / "ProgramData/Microsoft/Windows/Start Menu/Programs/Startup/desktop.ini", "[.ShellClassInfo]");

    // Committed together with the rows above, so the mark never stands for a half-filled database.
    store::set_meta(db_, "seeded", "1");
    tx.commit();
}

// --- control -----------------------------------------------------------------------------

void SimMachine::set_registry_value(Hive hive, std::string_view key, std::string_view name, const RegValue& value) {
    // The transaction ties newly created keys to the value: either both are stored or neither is.
    with_db([&](sqlite3* db) {
        WriteTransaction tx(db);
        store::put_value(db, hive, store::normalize_key(key), name, value);
        tx.commit();
    });
}

void SimMachine::delete_registry_value(Hive hive, std::string_view key, std::string_view name) {
    // A single DELETE is atomic by itself, so no transaction is needed; whether the value existed
    // is not reported.
    with_db([&](sqlite3* db) { store::remove_value(db, hive, store::normalize_key(key), name); });
}

void SimMachine::delete_registry_key(Hive hive, std::string_view key) {
    with_db([&](sqlite3* db) {
        // One transaction for the whole tree, so another process never sees it partly deleted.
        WriteTransaction tx(db);
        store::delete_key_tree(db, hive, store::normalize_key(key));
        tx.commit();
    });
}

std::optional<RegValue> SimMachine::registry_value(Hive hive, std::string_view key, std::string_view name) {
    return with_db([&](sqlite3* db) { return store::get_value(db, hive, store::normalize_key(key), name); });
}

// Replaces the whole configuration, not just the fields that differ. Clearing the pending columns
// drops a start or stop still in progress, so the given state applies at once instead of being
// overtaken by an old target.
void SimMachine::set_service(const ServiceConfig& c) {
    with_db([&](sqlite3* db) {
        Stmt(db, "INSERT INTO services(name,state,start_type,start_polls,stop_polls) VALUES(?1,?2,?3,?4,?5) "
                 "ON CONFLICT(name) DO UPDATE SET state=?2,start_type=?3,start_polls=?4,stop_polls=?5,"
                 "pending_left=0,pending_target=0")
            .bind(1, c.name)
            .bind(2, static_cast<std::int64_t>(c.state))
            .bind(3, static_cast<std::int64_t>(c.start_type))
            .bind(4, static_cast<std::int64_t>(c.start_polls))
            .bind(5, static_cast<std::int64_t>(c.stop_polls))
            .run();
    });
}

namespace {
// Reads columns by position, so the SELECT lists in service() and list_services() must keep the
// order name, state, start_type, start_polls, stop_polls.
ServiceConfig service_row(const Stmt& s) {
    return ServiceConfig{s.text(0), static_cast<std::uint32_t>(s.integer(1)), static_cast<std::uint32_t>(s.integer(2)),
                         static_cast<int>(s.integer(3)), static_cast<int>(s.integer(4))};
}
} // namespace

std::optional<ServiceConfig> SimMachine::service(std::string_view name) {
    return with_db([&](sqlite3* db) -> std::optional<ServiceConfig> {
        Stmt s(db, "SELECT name,state,start_type,start_polls,stop_polls FROM services WHERE name=?1");
        s.bind(1, name);
        if (!s.step())
            return std::nullopt;
        return service_row(s);
    });
}

std::vector<ServiceConfig> SimMachine::list_services() {
    return with_db([&](sqlite3* db) {
        Stmt s(db, "SELECT name,state,start_type,start_polls,stop_polls FROM services ORDER BY name COLLATE NOCASE");
        std::vector<ServiceConfig> out;
        while (s.step())
            out.push_back(service_row(s));
        return out;
    });
}

// A known GUID only gets the new name; its row, its place in list_power_plans and its power values
// stay.
void SimMachine::add_power_plan(const Guid& plan, std::string_view name) {
    with_db([&](sqlite3* db) {
        Stmt(db, "INSERT INTO power_plans VALUES(?1,?2) ON CONFLICT(guid) DO UPDATE SET name=?2")
            .bind(1, format_guid(plan))
            .bind(2, name)
            .run();
    });
}

// power_values has no foreign key, so the plan's values are deleted here by hand, in the same
// transaction. Otherwise a plan added later under the same GUID would inherit them.
void SimMachine::remove_power_plan(const Guid& plan) {
    with_db([&](sqlite3* db) {
        WriteTransaction tx(db);
        Stmt(db, "DELETE FROM power_plans WHERE guid=?1").bind(1, format_guid(plan)).run();
        Stmt(db, "DELETE FROM power_values WHERE plan=?1").bind(1, format_guid(plan)).run();
        tx.commit();
    });
}

std::vector<PowerPlan> SimMachine::list_power_plans() {
    return with_db([&](sqlite3* db) {
        Stmt s(db, "SELECT guid,name FROM power_plans ORDER BY rowid");
        std::vector<PowerPlan> out;
        // The unchecked dereference relies on the guid column holding text written by format_guid,
        // as add_power_plan and seed() do.
        while (s.step())
            out.push_back(PowerPlan{*parse_guid(s.text(0)), s.text(1)});
        return out;
    });
}

// The GUID is not compared with power_plans, so a test can also make a plan active that is not in
// the table.
void SimMachine::set_active_power_plan(const Guid& plan) {
    with_db([&](sqlite3* db) { store::set_meta(db, "power.active", format_guid(plan)); });
}

// Adds the value or overwrites the one for this plan, subgroup and setting. The plan itself need
// not exist.
void SimMachine::set_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting, std::uint32_t value) {
    with_db([&](sqlite3* db) {
        Stmt(db, "INSERT INTO power_values VALUES(?1,?2,?3,?4) ON CONFLICT(plan,subgroup,setting) DO UPDATE SET ac=?4")
            .bind(1, format_guid(plan))
            .bind(2, format_guid(subgroup))
            .bind(3, format_guid(setting))
            .bind(4, static_cast<std::int64_t>(value))
            .run();
    });
}

// Removes the row rather than setting it to 0, so the setting is then absent for this plan.
// Removing an absent one does nothing.
void SimMachine::remove_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting) {
    with_db([&](sqlite3* db) {
        Stmt(db, "DELETE FROM power_values WHERE plan=?1 AND subgroup=?2 AND setting=?3")
            .bind(1, format_guid(plan))
            .bind(2, format_guid(subgroup))
            .bind(3, format_guid(setting))
            .run();
    });
}

// Stores three numbers as text, such as "6,10,1", in the form that SimDesktop::mouse_parameters
// scans. Unlike the port's setter it records no broadcast and does not count as a change for the
// planned crash.
void SimMachine::set_mouse(const MouseParameters& p) {
    with_db([&](sqlite3* db) { store::set_meta(db, "mouse", fmt::format("{},{},{}", p[0], p[1], p[2])); });
}

std::vector<Broadcast> SimMachine::broadcasts() {
    return with_db([&](sqlite3* db) {
        Stmt s(db, "SELECT id,area FROM broadcasts ORDER BY id");
        std::vector<Broadcast> out;
        while (s.step())
            out.push_back(Broadcast{s.integer(0), s.text(1)});
        return out;
    });
}

// Builds the key exactly as SimFiles::verify_trust does, or the lookup would miss the row. It
// needs the environment port, so it works only after make_ports().
void SimMachine::set_signer(std::string_view path, std::uint32_t status, std::optional<std::string> signer) {
    auto key = environment().native_path(path).lexically_normal().string();
    with_db([&](sqlite3* db) {
        // file names are one file whatever their case
        Stmt(db, "DELETE FROM signers WHERE path=?1 COLLATE NOCASE").bind(1, key).run();
        // An absent signer is stored as NULL, which verify_trust hands back as no signer, distinct
        // from an empty name.
        Stmt s(db, "INSERT INTO signers VALUES(?1,?2,?3)");
        s.bind(1, key).bind(2, static_cast<std::int64_t>(status));
        if (signer)
            s.bind(3, *signer);
        else
            s.bind_null(3);
        s.run();
    });
}

void SimMachine::set_version_string(std::string_view path, std::string_view name, std::string_view value) {
    auto key = environment().native_path(path).lexically_normal().string();
    with_db([&](sqlite3* db) {
        // The primary key treats paths that differ in case as different, so an upsert could leave
        // two rows for one file. Deleting across cases first keeps one; the name column ignores
        // case by itself.
        Stmt(db, "DELETE FROM versions WHERE path=?1 COLLATE NOCASE AND name=?2").bind(1, key).bind(2, name).run();
        Stmt(db, "INSERT INTO versions VALUES(?1,?2,?3)").bind(1, key).bind(2, name).bind(3, value).run();
    });
}

// The id is drawn once and kept in the file, so processes that open the same folder later build
// the same names and find each other's memory. The Ports constructor calls this, which is why the
// meta table must exist by then.
std::string SimMachine::shared_memory_prefix() {
    return with_db([&](sqlite3* db) {
        auto id = store::meta(db, "machine.id");
        if (!id) {
            // 12 hexadecimal digits of randomness are plenty to tell machines apart
            std::string digits;
            std::random_device random;
            // The remainder by 16 is 0 to 15 and so always hits one of the 16 characters.
            for (int i = 0; i < 12; ++i)
                digits.push_back("0123456789abcdef"[random() % 16]);
            store::set_meta(db, "machine.id", digits);
            id = digits;
        }
        return "/pelvaro-" + *id + "-";
    });
}

// Oldest first. A folder that was not given stays apart from an empty one.
std::vector<OpenedFile> SimMachine::opened() {
    return with_db([&](sqlite3* db) {
        Stmt s(db, "SELECT file,arguments,folder FROM opened ORDER BY id");
        std::vector<OpenedFile> out;
        while (s.step())
            out.push_back(OpenedFile{s.text(0), s.text(1), s.optional_text(2)});
        return out;
    });
}

// The three entries are written in one transaction, so a program starting meanwhile cannot read a
// mix of old and new behaviour. The words must match those tested in presentmon_behaviour().
void SimMachine::set_presentmon_behaviour(const PresentMonBehaviour& b) {
    with_db([&](sqlite3* db) {
        WriteTransaction tx(db);
        store::set_meta(db, "presentmon.output",
                        b.output == PresentMonBehaviour::Output::no_file   ? "no-file"
                        : b.output == PresentMonBehaviour::Output::no_rows ? "no-rows"
                                                                           : "rows");
        // A negative time is stored as 0.
        store::set_meta(db, "presentmon.linger", std::to_string(std::max(b.linger_seconds, 0)));
        store::set_meta(db, "presentmon.instant", b.instant ? "1" : "0");
        tx.commit();
    });
}

// Entries never written give the defaults of the struct: rows, 0 seconds, not instant. An unknown
// output word also counts as rows.
PresentMonBehaviour SimMachine::presentmon_behaviour() {
    return with_db([&](sqlite3* db) {
        PresentMonBehaviour b;
        auto output = store::meta(db, "presentmon.output").value_or("rows");
        if (output == "no-file")
            b.output = PresentMonBehaviour::Output::no_file;
        else if (output == "no-rows")
            b.output = PresentMonBehaviour::Output::no_rows;
        b.linger_seconds = std::stoi(store::meta(db, "presentmon.linger").value_or("0"));
        b.instant = store::meta(db, "presentmon.instant").value_or("0") == "1";
        return b;
    });
}

// Sets the count rather than adding to it: 3 and then 1 leaves one decline, and 0 or less clears
// them. SimElevation::spawn_elevated lowers it, also from another process.
void SimMachine::decline_elevations(int count) {
    with_db([&](sqlite3* db) { store::set_meta(db, "elevation.decline", std::to_string(std::max(count, 0))); });
}

int SimMachine::pending_declines() {
    return with_db([&](sqlite3* db) { return std::stoi(store::meta(db, "elevation.decline").value_or("0")); });
}

// Starts the countdown afresh; a negative count is stored as 0, which means off.
void SimMachine::crash_after_changes(int count) {
    with_db([&](sqlite3* db) { store::set_meta(db, "crash.after", std::to_string(std::max(count, 0))); });
}

int SimMachine::crash_countdown() {
    return with_db([&](sqlite3* db) { return std::stoi(store::meta(db, "crash.after").value_or("0")); });
}

// Call it after a change is stored. With a count of 2, the first call stores 1 and returns; the
// second finds 1, stores 0 and ends the process. Inside an open transaction the kill would undo
// both the change and the countdown.
void SimMachine::note_change() {
    bool crash = with_db([&](sqlite3* db) {
        int left = std::stoi(store::meta(db, "crash.after").value_or("0"));
        if (left <= 0)
            return false;
        // Stored before the kill, so a restarted process finds 0 and is not killed again.
        store::set_meta(db, "crash.after", std::to_string(left - 1));
        return left == 1;
    });
    // SIGKILL runs no destructors or exit handlers, so nothing gets tidied up, just as in a real
    // crash.
    if (crash)
        kill(getpid(), SIGKILL);
}

// Adds a row without merging, so several faults for one operation queue up and are used in the
// order they were added. A count of 0 would never fire.
void SimMachine::add_fault(const Fault& f) {
    with_db([&](sqlite3* db) {
        Stmt(db, "INSERT INTO faults(operation,target,code,remaining) VALUES(?1,?2,?3,?4)")
            .bind(1, f.operation)
            .bind(2, f.target)
            .bind(3, static_cast<std::int64_t>(f.code))
            .bind(4, static_cast<std::int64_t>(f.count))
            .run();
    });
}

void SimMachine::clear_faults() {
    with_db([&](sqlite3* db) { exec(db, "DELETE FROM faults"); });
}

// Picks the oldest fault with uses left whose target is "*" or equals the given one, ignoring
// case. A count of 2 goes to 1 and then 0, and the third call finds nothing. A count of -1 is not
// above 0, so it is never lowered and keeps firing. Used-up rows stay in the table until
// clear_faults().
std::optional<OsError> SimMachine::take_fault(std::string_view operation, std::string_view target) {
    return with_db([&](sqlite3* db) -> std::optional<OsError> {
        Stmt s(db, "SELECT id,code,remaining FROM faults WHERE operation=?1 AND (target='*' OR target=?2) "
                   "AND remaining<>0 ORDER BY id LIMIT 1");
        s.bind(1, operation).bind(2, target);
        if (!s.step())
            return std::nullopt;
        // The columns are copied out before the UPDATE, so the result does not depend on the row
        // after it has changed.
        auto id = s.integer(0);
        auto code = static_cast<std::uint32_t>(s.integer(1));
        if (s.integer(2) > 0)
            Stmt(db, "UPDATE faults SET remaining=remaining-1 WHERE id=?1").bind(1, id).run();
        return OsError{code, false};
    });
}

// The ports, one of each, over this machine.
struct SimMachine::Ports {
    // Members are built in the order of their declaration, not of this list. environment must stay
    // declared before the ports that take a reference to it, so that it is built before them and
    // destroyed after them. Building shared_memory already queries the database for the prefix.
    explicit Ports(SimMachine& m)
        : registry(m), services(m), power(m), desktop(m), environment(m), files(m, environment),
          elevation(m, environment), processes(m, environment), shell(m, environment),
          shared_memory(m.shared_memory_prefix()), system_info(environment) {}
    SimRegistry registry;
    SimServices services;
    SimPower power;
    SimDesktop desktop;
    SimEnvironment environment;
    SimFiles files;
    SimElevation elevation;
    SimProcesses processes;
    // Takes no machine: the windows come from the real X11 display, since simulated programs run
    // as real processes.
    linux_impl::X11Windows windows;
    SimShell shell;
    linux_impl::PosixSharedMemory shared_memory;
    linux_impl::ProcSystemInfo system_info;
};

// Must run after seed(), and before the first use of a port getter or of set_signer and
// set_version_string.
void SimMachine::make_ports() {
    ports_ = std::make_unique<Ports>(*this);
}

// Leaves db_ and ports_ empty; a machine is usable only after open() has filled both.
SimMachine::SimMachine(std::filesystem::path dir) : dir_(std::move(dir)) {}

// The ports refer back to this machine, so they go before the database is closed; left to the
// member destructors, they would go after it. Closing a null handle does nothing, which covers a
// machine whose opening failed early.
SimMachine::~SimMachine() {
    ports_.reset();
    sqlite3_close_v2(db_);
}

// This and the getters below dereference ports_ without a check, so they need a machine that came
// out of open(). The references stay valid as long as the machine lives.
Registry& SimMachine::registry() {
    return ports_->registry;
}
Services& SimMachine::services() {
    return ports_->services;
}
Power& SimMachine::power() {
    return ports_->power;
}
Desktop& SimMachine::desktop() {
    return ports_->desktop;
}
Files& SimMachine::files() {
    return ports_->files;
}
Environment& SimMachine::environment() {
    return ports_->environment;
}
Elevation& SimMachine::elevation() {
    return ports_->elevation;
}
Processes& SimMachine::processes() {
    return ports_->processes;
}
ProgramWindows& SimMachine::program_windows() {
    return ports_->windows;
}
Shell& SimMachine::shell() {
    return ports_->shell;
}
SharedMemory& SimMachine::shared_memory() {
    return ports_->shared_memory;
}
SystemInfo& SimMachine::system_info() {
    return ports_->system_info;
}

} // namespace pelvaro::platform::sim
