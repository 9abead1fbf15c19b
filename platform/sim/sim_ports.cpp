// The ports of the simulated machine: what Windows would answer, from sim.db and drive_c/.

#include <dlfcn.h>
#include <spawn.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "linux/posix_shared_memory.hpp"
#include "linux/proc_processes.hpp"
#include "linux/proc_system_info.hpp"
#include "linux/x11_windows.hpp"
#include "sim/sim_db.hpp"
#include "sim/sim_machine.hpp"
#include "sim/sim_store.hpp"

// Answers the platform interfaces for a simulated Windows machine whose state lives in an SQLite
// database and a drive folder. A typical call first asks the machine for a planted fault, then
// checks rights or handle access, then reads or writes the database inside a guard that turns a
// database failure into an error code. Changes are reported with note_change once they have been
// made. The file, elevation and shell ports share one environment port, which maps C: paths to
// native ones. The ports exist as one bundle built by make_ports, which has to run before a getter
// is used.
extern char** environ;

namespace pelvaro::platform::sim {
namespace {

// Also serves as the trust status in verify_trust, whose result type has no separate place for an
// error.
constexpr std::uint32_t kInternalError = 1359;

// Folds ASCII letters only and ignores the locale. Bytes of a UTF-8 sequence pass unchanged, so
// "Ä" and "ä" remain different names while "CHROME.EXE" and "chrome.exe" become equal.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Runs a port operation; a broken sim.db becomes an internal error as Windows would give it.
template <class T, class F> OsResult<T> guarded(F&& f) {
    // Only SimDbError is translated; other exceptions pass through to the caller. T has to be
    // written out at the call because it cannot be deduced from the callable.
    try {
        return f();
    } catch (const SimDbError&) {
        return os_fail(kInternalError);
    }
}

// A write fault with code 0 reports success and changes nothing, like a value Windows puts back at once.
OsResult<void> ignored_or_failed(const OsError& fault) {
    // Used for writing and deleting registry values. Elsewhere in these ports a fault is returned
    // as an error even when its code is 0.
    if (fault.code == 0)
        return {};
    return std::unexpected(fault);
}

// A RegKey is a plain value of hive, normalized path and access, not a live handle. Existence is
// therefore looked up again by the calls that depend on it, and the access stored at opening
// decides later whether writing is allowed.
class SimRegistry final : public Registry {
public:
    explicit SimRegistry(SimMachine& m) : m_(m) {}

    OsResult<RegKey> open_key(Hive hive, std::string_view path, KeyAccess access) override {
        // The normalized spelling is used for the fault lookup, the store and the returned key, so
        // later calls with that key reach the same rows.
        auto key = store::normalize_key(path);
        if (auto f = m_.take_fault("registry.open", key))
            return std::unexpected(*f);
        // Rights come before existence: a process without elevation that asks for write access to
        // a missing local machine key gets access_denied, not file_not_found. Reading needs no
        // elevation.
        if (hive == Hive::local_machine && access != KeyAccess::read && !process_is_elevated())
            return os_fail(win32::access_denied);
        return guarded<RegKey>([&]() -> OsResult<RegKey> {
            bool exists = m_.with_db([&](sqlite3* db) { return store::key_exists(db, hive, key); });
            if (!exists)
                return os_fail(win32::file_not_found);
            return RegKey{hive, key, access};
        });
    }

    OsResult<RegKey> create_key(Hive hive, std::string_view path) override {
        auto key = store::normalize_key(path);
        if (auto f = m_.take_fault("registry.create", key))
            return std::unexpected(*f);
        // Creating always yields full access, so unlike open_key there is no read case that could
        // get by without elevation.
        if (hive == Hive::local_machine && !process_is_elevated())
            return os_fail(win32::access_denied);
        return guarded<RegKey>([&]() -> OsResult<RegKey> {
            m_.with_db([&](sqlite3* db) {
                // The commit has to be reached before the key is handed out; if ensure_key throws,
                // guarded returns the error and no RegKey exists.
                WriteTransaction tx(db);
                store::ensure_key(db, hive, key);
                tx.commit();
            });
            return RegKey{hive, key, KeyAccess::full};
        });
    }

    OsResult<RegValue> query_value(const RegKey& key, std::string_view name) override {
        if (auto f = m_.take_fault("registry.query", name))
            return std::unexpected(*f);
        return guarded<RegValue>([&]() -> OsResult<RegValue> {
            // An empty result covers a missing value, which becomes file_not_found. The access of
            // the key plays no part, since every way of opening it permits reading.
            auto value = m_.with_db([&](sqlite3* db) { return store::get_value(db, key.hive, key.path, name); });
            if (!value)
                return os_fail(win32::file_not_found);
            return *value;
        });
    }

    OsResult<void> set_value(const RegKey& key, std::string_view name, const RegValue& value) override {
        // This runs before the access check, so a fault with code 0 reports success even on a key
        // opened for reading.
        if (auto f = m_.take_fault("registry.set", name))
            return ignored_or_failed(*f);
        if (key.access == KeyAccess::read)
            return os_fail(win32::access_denied);
        auto result = guarded<void>([&]() -> OsResult<void> {
            return m_.with_db([&](sqlite3* db) -> OsResult<void> {
                // The existence check and the write share one transaction, so the value is put
                // under a key that was seen in the same transaction. The early return leaves
                // without committing.
                WriteTransaction tx(db);
                if (!store::key_exists(db, key.hive, key.path))
                    return os_fail(win32::file_not_found); // deleted since it was opened
                store::put_value(db, key.hive, key.path, name, value);
                tx.commit();
                return {};
            });
        });
        // Reported only after the commit and only on success, so whoever reacts to the change
        // finds the value already stored.
        if (result)
            m_.note_change();
        return result;
    }

    OsResult<void> delete_value(const RegKey& key, std::string_view name) override {
        if (auto f = m_.take_fault("registry.delete", name))
            return ignored_or_failed(*f);
        if (key.access == KeyAccess::read)
            return os_fail(win32::access_denied);
        return guarded<void>([&]() -> OsResult<void> {
            // The store says whether something was removed. Deleting a name that is not there is
            // file_not_found and does not count as a change.
            bool removed = m_.with_db([&](sqlite3* db) { return store::remove_value(db, key.hive, key.path, name); });
            if (!removed)
                return os_fail(win32::file_not_found);
            m_.note_change();
            return {};
        });
    }

    OsResult<std::vector<std::string>> subkey_names(const RegKey& key) override {
        if (auto f = m_.take_fault("registry.enum", key.path))
            return std::unexpected(*f);
        return guarded<std::vector<std::string>>(
            [&] { return m_.with_db([&](sqlite3* db) { return store::subkeys(db, key.hive, key.path); }); });
    }

    OsResult<std::vector<std::string>> value_names(const RegKey& key) override {
        if (auto f = m_.take_fault("registry.enum", key.path))
            return std::unexpected(*f);
        return guarded<std::vector<std::string>>(
            [&] { return m_.with_db([&](sqlite3* db) { return store::values(db, key.hive, key.path); }); });
    }

private:
    SimMachine& m_;
};

// A handle carries just the name and the access granted at opening. The state is read from the
// services table on each use, so start and stop only set up a pending transition and query_status
// carries it to its end.
class SimServices final : public Services {
public:
    explicit SimServices(SimMachine& m) : m_(m) {}

    OsResult<ServiceHandle> open_service(std::string_view name, ServiceAccess access) override {
        if (auto f = m_.take_fault("service.open", name))
            return std::unexpected(*f);
        // Control access needs elevation, and this is the one place where that is checked.
        // start_service and stop_service rely on the access recorded in the handle.
        if (access == ServiceAccess::control && !process_is_elevated())
            return os_fail(win32::access_denied);
        if (!m_.service(name))
            return os_fail(win32::service_does_not_exist);
        return ServiceHandle{std::string(name), access};
    }

    // A pending transition counts down one query at a time and then arrives.
    OsResult<std::uint32_t> query_status(const ServiceHandle& service) override {
        if (auto f = m_.take_fault("service.query", service.name))
            return std::unexpected(*f);
        return guarded<std::uint32_t>([&]() -> OsResult<std::uint32_t> {
            return m_.with_db([&](sqlite3* db) -> OsResult<std::uint32_t> {
                // Reading the count and lowering it belong to one transaction, because a query
                // here is also a write: it moves the transition one step on.
                WriteTransaction tx(db);
                Stmt s(db, "SELECT state,pending_left,pending_target FROM services WHERE name=?1");
                s.bind(1, service.name);
                if (!s.step())
                    return os_fail(win32::service_does_not_exist);
                auto state = static_cast<std::uint32_t>(s.integer(0));
                auto left = s.integer(1);
                auto target = static_cast<std::uint32_t>(s.integer(2));
                bool pending = state == service_state::start_pending || state == service_state::stop_pending;
                // With a count of 2, the first query returns the pending state and leaves 1, the
                // second returns it and leaves 0, and the third stores and returns the target. A
                // count of 0 arrives at the first query. A negative count matches neither branch
                // and stays pending.
                if (pending && left == 0) {
                    state = target;
                    Stmt(db, "UPDATE services SET state=?2 WHERE name=?1")
                        .bind(1, service.name)
                        .bind(2, static_cast<std::int64_t>(state))
                        .run();
                } else if (pending && left > 0) {
                    // The state read above is still returned, so this query counts as one of the
                    // pending answers.
                    Stmt(db, "UPDATE services SET pending_left=pending_left-1 WHERE name=?1")
                        .bind(1, service.name)
                        .run();
                }
                tx.commit();
                return state;
            });
        });
    }

    OsResult<std::uint32_t> query_start_type(const ServiceHandle& service) override {
        if (auto f = m_.take_fault("service.config", service.name))
            return std::unexpected(*f);
        // Reads the configuration afresh, so a start type changed after the handle was opened is
        // seen.
        auto config = m_.service(service.name);
        if (!config)
            return os_fail(win32::service_does_not_exist);
        return config->start_type;
    }

    OsResult<void> start_service(const ServiceHandle& service) override {
        if (auto f = m_.take_fault("service.start", service.name))
            return std::unexpected(*f);
        if (service.access != ServiceAccess::control)
            return os_fail(win32::access_denied);
        auto config = m_.service(service.name);
        if (!config)
            return os_fail(win32::service_does_not_exist);
        // Disabled is tested before the state, so a disabled service that is still running answers
        // service_disabled here, not service_already_running.
        if (config->start_type == service_start::disabled)
            return os_fail(win32::service_disabled);
        // Both pending states count as running too: a service that is still stopping cannot be
        // started until a query has brought it to stopped.
        if (config->state != service_state::stopped)
            return os_fail(win32::service_already_running);
        return transition(service.name, service_state::start_pending, service_state::running, config->start_polls);
    }

    OsResult<void> stop_service(const ServiceHandle& service) override {
        if (auto f = m_.take_fault("service.stop", service.name))
            return std::unexpected(*f);
        if (service.access != ServiceAccess::control)
            return os_fail(win32::access_denied);
        auto config = m_.service(service.name);
        if (!config)
            return os_fail(win32::service_does_not_exist);
        // Anything but stopped may be stopped. A service in start_pending is turned round, because
        // transition overwrites its count and target with those for stopping.
        if (config->state == service_state::stopped)
            return os_fail(win32::service_not_active);
        return transition(service.name, service_state::stop_pending, service_state::stopped, config->stop_polls);
    }

private:
    // Writes state, count and target in one statement, so a query never meets a pending state with
    // the target of an earlier transition. The polls come from the service's own configuration and
    // give the number of pending answers before it arrives.
    OsResult<void> transition(const std::string& name, std::uint32_t pending, std::uint32_t target, int polls) {
        return guarded<void>([&]() -> OsResult<void> {
            m_.with_db([&](sqlite3* db) {
                Stmt(db, "UPDATE services SET state=?2,pending_left=?3,pending_target=?4 WHERE name=?1")
                    .bind(1, name)
                    .bind(2, static_cast<std::int64_t>(pending))
                    .bind(3, static_cast<std::int64_t>(polls))
                    .bind(4, static_cast<std::int64_t>(target))
                    .run();
            });
            m_.note_change();
            return {};
        });
    }

    SimMachine& m_;
};

// Plans and values are rows keyed by the text form of their Guid. The same format_guid has to be
// used for writing and looking up, or the comparison in SQL would miss.
class SimPower final : public Power {
public:
    explicit SimPower(SimMachine& m) : m_(m) {}

    OsResult<Guid> active_scheme() override {
        if (auto f = m_.take_fault("power.active", "*"))
            return std::unexpected(*f);
        return guarded<Guid>([&]() -> OsResult<Guid> {
            auto text = m_.with_db([&](sqlite3* db) { return store::meta(db, "power.active"); });
            // A missing entry and text that does not parse as a Guid both end as file_not_found,
            // so the caller never gets a made-up scheme.
            auto guid = text ? parse_guid(*text) : std::nullopt;
            if (!guid)
                return os_fail(win32::file_not_found);
            return *guid;
        });
    }

    OsResult<void> set_active_scheme(const Guid& plan) override {
        if (auto f = m_.take_fault("power.set_active", format_guid(plan)))
            return std::unexpected(*f);
        // friendly_name doubles as the test that the plan exists. Whatever makes it fail, a
        // planted power.name fault included, comes out here as file_not_found.
        if (!friendly_name(plan))
            return os_fail(win32::file_not_found);
        m_.set_active_power_plan(plan);
        m_.note_change();
        return {};
    }

    OsResult<std::uint32_t> read_ac_value(const Guid& plan, const Guid& subgroup, const Guid& setting) override {
        if (auto f = m_.take_fault("power.read", format_guid(setting)))
            return std::unexpected(*f);
        return guarded<std::uint32_t>([&]() -> OsResult<std::uint32_t> {
            return m_.with_db([&](sqlite3* db) -> OsResult<std::uint32_t> {
                Stmt s(db, "SELECT ac FROM power_values WHERE plan=?1 AND subgroup=?2 AND setting=?3");
                s.bind(1, format_guid(plan)).bind(2, format_guid(subgroup)).bind(3, format_guid(setting));
                // A value is found only if plan, subgroup and setting all match; no default is
                // substituted for a setting without a row.
                if (!s.step())
                    return os_fail(win32::file_not_found);
                return static_cast<std::uint32_t>(s.integer(0));
            });
        });
    }

    OsResult<void> write_ac_value(const Guid& plan, const Guid& subgroup, const Guid& setting,
                                  std::uint32_t value) override {
        if (auto f = m_.take_fault("power.write", format_guid(setting)))
            return std::unexpected(*f);
        // Only the plan has to exist. Subgroup and setting are not checked, so a value can be
        // written for a pair that read_ac_value did not find before.
        if (!friendly_name(plan))
            return os_fail(win32::file_not_found);
        m_.set_power_value(plan, subgroup, setting, value);
        m_.note_change();
        return {};
    }

    OsResult<std::string> friendly_name(const Guid& plan) override {
        if (auto f = m_.take_fault("power.name", format_guid(plan)))
            return std::unexpected(*f);
        return guarded<std::string>([&]() -> OsResult<std::string> {
            return m_.with_db([&](sqlite3* db) -> OsResult<std::string> {
                Stmt s(db, "SELECT name FROM power_plans WHERE guid=?1");
                s.bind(1, format_guid(plan));
                if (!s.step())
                    return os_fail(win32::file_not_found);
                return s.text(0);
            });
        });
    }

private:
    SimMachine& m_;
};

class SimDesktop final : public Desktop {
public:
    explicit SimDesktop(SimMachine& m) : m_(m) {}

    OsResult<MouseParameters> mouse_parameters() override {
        if (auto f = m_.take_fault("mouse.get", "*"))
            return std::unexpected(*f);
        return guarded<MouseParameters>([&]() -> OsResult<MouseParameters> {
            // Without a stored entry the machine starts from 6,10,1. The default is text, so it
            // takes the same parsing path as a stored value.
            auto text = m_.with_db([&](sqlite3* db) { return store::meta(db, "mouse").value_or("6,10,1"); });
            MouseParameters p{};
            // All three numbers must be read: "0,0" yields 2 and is reported as invalid_data
            // instead of passing on a half-filled result.
            if (std::sscanf(text.c_str(), "%d,%d,%d", &p[0], &p[1], &p[2]) != 3)
                return os_fail(win32::invalid_data);
            return p;
        });
    }

    OsResult<void> set_mouse_parameters(const MouseParameters& parameters) override {
        if (auto f = m_.take_fault("mouse.set", "*"))
            return std::unexpected(*f);
        return guarded<void>([&]() -> OsResult<void> {
            m_.set_mouse(parameters);
            // Setting the mouse records a broadcast by itself, so the caller need not call
            // broadcast_setting_change for it.
            m_.with_db([&](sqlite3* db) { Stmt(db, "INSERT INTO broadcasts(area) VALUES('')").run(); });
            m_.note_change();
            return {};
        });
    }

    void broadcast_setting_change(std::string_view area) override {
        try {
            // The interface returns nothing here, so a database failure is dropped and the
            // broadcast simply leaves no row.
            m_.with_db([&](sqlite3* db) { Stmt(db, "INSERT INTO broadcasts(area) VALUES(?1)").bind(1, area).run(); });
        } catch (const SimDbError&) {
        }
    }

private:
    SimMachine& m_;
};

// Wraps a handle from dlopen. Symbols obtained through it stay usable after the object is
// destroyed, because the destructor does not call dlclose.
class DlLibrary final : public DriverLibrary {
public:
    explicit DlLibrary(void* handle) : handle_(handle) {}
    // kept loaded for the life of the process, as a driver library is
    ~DlLibrary() override = default;
    // Returns null for a name the library does not export, so the result needs a check before it
    // is called.
    void* symbol(const char* name) override { return dlsym(handle_, name); }

private:
    void* handle_;
};

class SimEnvironment final : public Environment {
public:
    explicit SimEnvironment(SimMachine& m) : m_(m) {}

    std::optional<std::string> variable(std::string_view name) override {
        struct Folder {
            std::string_view name;
            std::string_view path;
        };
        // Names here must be lower case, because the lookup folds the requested name first and
        // then compares exactly. An upper-case entry would never be found.
        static constexpr Folder kFolders[] = {
            {"appdata", "C:\\Users\\Spieler\\AppData\\Roaming"},
            {"localappdata", "C:\\Users\\Spieler\\AppData\\Local"},
            {"programdata", "C:\\ProgramData"},
            {"allusersprofile", "C:\\ProgramData"},
            {"programfiles", "C:\\Program Files"},
            {"programfiles(x86)", "C:\\Program Files (x86)"},
            {"systemroot", "C:\\Windows"},
            {"windir", "C:\\Windows"},
            {"userprofile", "C:\\Users\\Spieler"},
            {"temp", "C:\\Users\\Spieler\\AppData\\Local\\Temp"},
            {"tmp", "C:\\Users\\Spieler\\AppData\\Local\\Temp"},
            {"username", "Spieler"},
        };
        auto key = lower(name);
        // The table wins over the real environment, so a TEMP or USERNAME set on the host does not
        // leak into the simulated machine.
        for (const auto& f : kFolders)
            if (f.name == key)
                return std::string(f.path);
        // getenv needs a terminated string, which a string_view does not promise. This lookup uses
        // the name as given, so case matters here, unlike in the table.
        std::string text(name);
        if (const char* value = std::getenv(text.c_str()))
            return std::string(value);
        return std::nullopt;
    }

    std::optional<std::string> known_folder(KnownFolder folder) override {
        switch (folder) {
        case KnownFolder::downloads:
            return "C:\\Users\\Spieler\\Downloads";
        case KnownFolder::documents:
            return "C:\\Users\\Spieler\\Documents";
        }
        return std::nullopt;
    }

    std::string system_folder() override { return "C:\\Windows\\System32"; }

    std::filesystem::path native_path(std::string_view path) override {
        // Only drive C is simulated. Other paths, native ones included, skip the drive mapping and
        // go through program_file alone.
        bool drive = path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':';
        if (!drive)
            return program_file(std::filesystem::path(std::string(path)));
        std::string rest(path.substr(2));
        std::replace(rest.begin(), rest.end(), '\\', '/');
        // A leading slash would make the rest an absolute path, and joining that to the drive
        // folder would replace the folder. "C:\Windows\System32" becomes "/Windows/System32" and
        // then "Windows/System32", which stays below the drive.
        while (!rest.empty() && rest.front() == '/')
            rest.erase(rest.begin());
        return program_file(resolve_case(m_.drive(), rest));
    }

    std::string windows_path(const std::filesystem::path& native) override {
        auto relative = native.lexically_normal().lexically_relative(m_.drive().lexically_normal());
        // A path outside the drive folder has no C: form and is returned in its native spelling.
        if (relative.empty() || relative.native().starts_with(".."))
            return native.string();
        std::string text = "C:\\" + relative.string();
        // The drive folder itself has the relative path ".", which would give "C:\." without this
        // step.
        if (text == "C:\\.")
            text = "C:\\";
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }

private:
    // Windows finds "CHROME.EXE" as chrome.exe: each part below the drive that does not exist as
    // written is matched against the folder's entries without regard to case.
    static std::filesystem::path resolve_case(const std::filesystem::path& drive, std::string_view rest) {
        std::filesystem::path out = drive;
        // Stays true while the path so far exists on disk. After the first part without a match,
        // the remaining parts are appended as written, since there is no folder left to search.
        bool resolving = true;
        for (const auto& part : std::filesystem::path(std::string(rest))) {
            std::error_code ec;
            // The exact spelling is tried first, so with both "Data" and "data" on disk each can
            // still be reached by its own name.
            if (resolving && !std::filesystem::exists(out / part, ec)) {
                resolving = false;
                // The error_code form gives an empty range when the folder cannot be opened, which
                // then counts as no match. If several entries differ only in case, the first one
                // listed is taken.
                for (const auto& entry : std::filesystem::directory_iterator(out, ec)) {
                    if (lower(entry.path().filename().string()) == lower(part.string())) {
                        out = entry.path();
                        resolving = true;
                        break;
                    }
                }
                if (resolving)
                    continue;
            }
            // Reached for a part that exists as written and for one that was not found. The latter
            // lets callers get a path for a file they are about to create.
            out /= part;
        }
        return out;
    }

    // Our own programs are built without the ".exe" their Windows names carry: "vokt-helper.exe"
    // beside Pelvaro is the file "vokt-helper".
    static std::filesystem::path program_file(std::filesystem::path path) {
        std::error_code ec;
        // A file that really carries the ".exe" name takes precedence; the bare name is a
        // fallback. The extension is compared without regard to case.
        if (lower(path.extension().string()) != ".exe" || std::filesystem::exists(path, ec))
            return path;
        auto bare = path;
        bare.replace_extension();
        // Requiring a regular file keeps a folder of the same bare name from being taken for the
        // program. If there is none, the original path is returned, so a later error concerns the
        // name that was asked for.
        return std::filesystem::is_regular_file(bare, ec) ? bare : path;
    }

    SimMachine& m_;
};

// Trust and version answers come from tables and not from the files themselves, while libraries
// are really loaded through dlopen.
class SimFiles final : public Files {
public:
    SimFiles(SimMachine& m, SimEnvironment& env) : m_(m), env_(env) {}

    TrustResult verify_trust(std::string_view path) override {
        // Tables are searched by the normalized native path, so rows must hold that form and not
        // the C: spelling. NOCASE ignores case for ASCII letters only.
        auto key = env_.native_path(path).lexically_normal().string();
        try {
            return m_.with_db([&](sqlite3* db) {
                Stmt s(db, "SELECT status,signer FROM signers WHERE path=?1 COLLATE NOCASE");
                s.bind(1, key);
                // No row means unsigned. A file therefore counts as signed only if the signers
                // table says so, whatever its content.
                if (!s.step())
                    return TrustResult{kTrustNoSignature, std::nullopt};
                return TrustResult{static_cast<std::uint32_t>(s.integer(0)), s.optional_text(1)};
            });
        } catch (const SimDbError&) {
            return TrustResult{kInternalError, std::nullopt};
        }
    }

    std::optional<std::string> version_string(std::string_view path, std::string_view name) override {
        auto key = env_.native_path(path).lexically_normal().string();
        try {
            return m_.with_db([&](sqlite3* db) -> std::optional<std::string> {
                Stmt s(db, "SELECT value FROM versions WHERE path=?1 COLLATE NOCASE AND name=?2");
                s.bind(1, key).bind(2, name);
                if (!s.step())
                    return std::nullopt;
                return s.text(0);
            });
        } catch (const SimDbError&) {
            // A database failure looks the same to the caller as a file without that version
            // entry.
            return std::nullopt;
        }
    }

    OsResult<std::unique_ptr<DriverLibrary>> load_system_library(std::string_view file_name) override {
        // A separator in the name could lead out of the system folder, so only a bare file name is
        // accepted.
        if (file_name.find('/') != std::string_view::npos || file_name.find('\\') != std::string_view::npos)
            return os_fail(win32::invalid_parameter);
        auto path = env_.native_path(env_.system_folder() + "\\" + std::string(file_name));
        if (!std::filesystem::is_regular_file(path))
            return os_fail(win32::mod_not_found);
        // RTLD_NOW makes a library with unresolved symbols fail here and not at a later call;
        // RTLD_LOCAL keeps its symbols from being used to resolve those of other libraries.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return os_fail(win32::mod_not_found);
        return std::unique_ptr<DriverLibrary>(new DlLibrary(handle));
    }

    OsResult<std::unique_ptr<DriverLibrary>> load_library(std::string_view name) override {
        // The name goes to dlopen without mapping, so a name without a slash is looked up along
        // the loader's own search path and not in the simulated system folder.
        void* handle = dlopen(std::string(name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return os_fail(win32::mod_not_found);
        return std::unique_ptr<DriverLibrary>(new DlLibrary(handle));
    }

private:
    SimMachine& m_;
    SimEnvironment& env_;
};

// Stands in for the elevation prompt: it can decline a set number of times, and otherwise starts
// the program with a marker in its environment.
class SimElevation final : public Elevation {
public:
    SimElevation(SimMachine& m, SimEnvironment& env) : m_(m), env_(env) {}

    OsResult<pid_t> spawn_elevated(std::string_view program, const std::vector<std::string>& arguments) override {
        try {
            bool declined = m_.with_db([&](sqlite3* db) {
                WriteTransaction tx(db);
                // With "elevation.decline" at 2, the first two calls are cancelled and leave 1 and
                // then 0; the third starts the program. A missing entry counts as 0, so nothing is
                // declined.
                int left = std::stoi(store::meta(db, "elevation.decline").value_or("0"));
                if (left > 0)
                    store::set_meta(db, "elevation.decline", std::to_string(left - 1));
                tx.commit();
                return left > 0;
            });
            if (declined)
                return os_fail(win32::cancelled);
        } catch (const SimDbError&) {
            return os_fail(kInternalError);
        }

        auto path = env_.native_path(program).string();
        std::vector<std::string> args{path};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // These pointers refer into the strings of args, so args must not grow or go away before
        // posix_spawn has returned. The same holds for envp and env_texts below.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        // the child gets this machine and the marker of a process with administrator rights
        std::vector<std::string> env_texts;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string_view entry(*e);
            // Inherited copies are dropped before the new entries are added. With two entries of
            // one name, getenv in the child could return the old one.
            if (entry.starts_with(std::string(kElevationMarker) + "=") || entry.starts_with("VOKT_SIM_DIR="))
                continue;
            env_texts.emplace_back(entry);
        }
        env_texts.push_back(std::string(kElevationMarker) + "=1");
        env_texts.push_back("VOKT_SIM_DIR=" + m_.dir().string());
        std::vector<char*> envp;
        for (auto& e : env_texts)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_t pid = 0;
        // posix_spawn returns the error number itself and does not signal failure with -1.
        // Whatever the reason, the caller sees file_not_found.
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            return os_fail(win32::file_not_found);
        // Nothing here waits for the child; the caller owns the pid and has to reap it, unlike
        // with spawn_detached.
        return pid;
    }

private:
    SimMachine& m_;
    SimEnvironment& env_;
};

// The real process table; ending a process is a change of the machine for the crash hook.
class SimProcesses final : public Processes {
public:
    SimProcesses(SimMachine& m, Environment& env) : m_(m), table_(env) {}

    std::vector<ProcessInfo> list() override { return table_.list(); }
    std::uint32_t current_pid() override { return table_.current_pid(); }
    std::uint32_t processor_count() override { return table_.processor_count(); }
    void force_end(std::uint32_t pid) override {
        // The process is ended first and the change noted afterwards, in the same order as for the
        // stored changes.
        table_.force_end(pid);
        m_.note_change();
    }
    std::optional<std::string> app_user_model_id(std::uint32_t pid) override { return table_.app_user_model_id(pid); }

private:
    SimMachine& m_;
    linux_impl::ProcProcesses table_;
};

// Starts a program without waiting for it; a thread of its own reaps it when it ends.
OsResult<void> spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                              const std::optional<std::filesystem::path>& folder) {
    // The program is its own first argument, as a started program expects. The strings have to
    // outlive the spawn call, because argv only points into them.
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change takes place in the child, so the working directory of this process and its
    // other threads stays as it was.
    if (folder)
        posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    pid_t pid = 0;
    // The environment is passed on unchanged, so the child keeps whatever simulation settings and
    // elevation marker this process has.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return os_fail(win32::file_not_found);
    // An ended child stays a zombie until someone waits for it. The pid is captured by value
    // because the thread outlives this call.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return {};
}

// Opening is both recorded and, where possible, carried out: an executable file is started, and a
// page or document goes to the desktop's opener.
class SimShell final : public Shell {
public:
    SimShell(SimMachine& m, SimEnvironment& env) : m_(m), env_(env) {}

    OsResult<void> open(std::string_view file, std::string_view arguments,
                        const std::optional<std::string>& folder) override {
        try {
            // The row is written before anything is tried, so requests that fail afterwards are on
            // record too. A missing folder is stored as NULL, which keeps it distinct from an
            // empty one.
            m_.with_db([&](sqlite3* db) {
                Stmt s(db, "INSERT INTO opened(file,arguments,folder) VALUES(?1,?2,?3)");
                s.bind(1, file).bind(2, arguments);
                if (folder)
                    s.bind(3, *folder);
                else
                    s.bind_null(3);
                s.run();
            });
        } catch (const SimDbError&) {
            return os_fail(kInternalError);
        }
        // Apps started by their user model id belong to the Windows shell; the record is all there is.
        if (lower(file) == "explorer.exe")
            return {};

        auto native = env_.native_path(file);
        std::optional<std::filesystem::path> directory;
        if (folder)
            directory = env_.native_path(*folder);
        std::error_code ec;
        // A file that exists but lacks execute permission falls through and is treated as a
        // document.
        if (std::filesystem::is_regular_file(native, ec) && access(native.c_str(), X_OK) == 0) {
            auto started = spawn_detached(native.string(), split_command_line(arguments), directory);
            if (started)
                m_.note_change(); // a program started is a change of the machine for the crash hook
            return started;
        }

        // a page or a document: the desktop's opener decides
        bool page = file.find("://") != std::string_view::npos;
        if (page || std::filesystem::exists(native, ec)) {
            const char* opener = "/usr/bin/xdg-open";
            if (access(opener, X_OK) != 0)
                return os_fail(31); // no program is associated
            // A page keeps its text as given, while a document is passed by its native path, since
            // the opener knows nothing of C: paths. The arguments are not passed on.
            return spawn_detached(opener, {page ? std::string(file) : native.string()}, directory);
        }
        return os_fail(win32::file_not_found);
    }

    OsResult<ConsoleRun> run_hidden(std::string_view program, const std::vector<std::string>& arguments) override {
        // Goes straight to run_captured: the run leaves no row in the opened table and is not
        // noted as a change.
        return run_captured(env_.native_path(program).string(), arguments);
    }

private:
    SimMachine& m_;
    SimEnvironment& env_;
};

} // namespace

// Members are initialized in the order they are declared, so environment has to stay above files,
// elevation, processes, shell and system_info, which receive a reference to it. Destruction runs
// the other way, so environment also outlives them.
struct SimMachine::Ports {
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
    linux_impl::X11Windows windows;
    SimShell shell;
    linux_impl::PosixSharedMemory shared_memory;
    linux_impl::ProcSystemInfo system_info;
};

void SimMachine::make_ports() {
    // The ports keep a reference to this machine, so it must stay at the same address while they
    // exist. The shared memory prefix is read here as well and has to be available by now.
    ports_ = std::make_unique<Ports>(*this);
}

// Leaves ports_ empty; the object is not usable through its getters until make_ports has run.
SimMachine::SimMachine(std::filesystem::path dir) : dir_(std::move(dir)) {}

SimMachine::~SimMachine() {
    // The ports go first because they reach the database through this machine. Member destructors
    // would run only after this body, when the connection is already closed. sqlite3_close_v2
    // accepts a null handle, so a machine whose database was not opened can be destroyed too.
    ports_.reset();
    sqlite3_close_v2(db_);
}

// This and the following getters return references into ports_ without testing it. They are valid
// only after make_ports and until the machine is destroyed.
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
// This port is built without a reference to the machine, so neither the database nor planted
// faults of this file take part in it.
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
