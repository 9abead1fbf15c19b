/*
 * Serves registry calls from the simulated machine's SQLite store. open_key and create_key return
 * a RegKey that is plain data: hive, normalized path and access. The other methods take that key
 * and look its path up again on each call, so it holds nothing open in the store and can outlast
 * the key it names. Each method checks for a fault first, then for access where it matters, and
 * only then touches the store.
 */
#include "sim/sim_registry.hpp"

#include <string>

#include "pelvaro/sim/sim_machine.hpp"
#include "sim/sim_port_support.hpp"
#include "sim/sim_store.hpp"

namespace pelvaro::platform::sim {

OsResult<RegKey> SimRegistry::open_key(Hive hive, std::string_view path, KeyAccess access) {
    // Normalized first, so that the fault check, the lookup and the returned key all use the same
    // form of the path.
    auto key = store::normalize_key(path);
    if (auto f = m_.take_fault("registry.open", key))
        return std::unexpected(*f);
    // This comes before the existence check, so a caller without elevation who wants more than
    // read access under local_machine gets access_denied even when the key is missing.
    if (hive == Hive::local_machine && access != KeyAccess::read && !process_is_elevated())
        return os_fail(win32::access_denied);
    return guarded<RegKey>([&]() -> OsResult<RegKey> {
        bool exists = m_.with_db([&](sqlite3* db) { return store::key_exists(db, hive, key); });
        if (!exists)
            return os_fail(win32::file_not_found);
        return RegKey{hive, key, access};
    });
}

OsResult<RegKey> SimRegistry::create_key(Hive hive, std::string_view path) {
    auto key = store::normalize_key(path);
    if (auto f = m_.take_fault("registry.create", key))
        return std::unexpected(*f);
    if (hive == Hive::local_machine && !process_is_elevated())
        return os_fail(win32::access_denied);
    return guarded<RegKey>([&]() -> OsResult<RegKey> {
        m_.with_db([&](sqlite3* db) {
            WriteTransaction tx(db);
            store::ensure_key(db, hive, key);
            tx.commit();
        });
        // The key carries full access, so later set_value and delete_value calls pass their access
        // check.
        return RegKey{hive, key, KeyAccess::full};
    });
}

OsResult<RegValue> SimRegistry::query_value(const RegKey& key, std::string_view name) {
    if (auto f = m_.take_fault("registry.query", name))
        return std::unexpected(*f);
    return guarded<RegValue>([&]() -> OsResult<RegValue> {
        auto value = m_.with_db([&](sqlite3* db) { return store::get_value(db, key.hive, key.path, name); });
        if (!value)
            return os_fail(win32::file_not_found);
        return *value;
    });
}

OsResult<void> SimRegistry::set_value(const RegKey& key, std::string_view name, const RegValue& value) {
    // Unlike in the reads, ignored_or_failed turns the fault into the result; in either case
    // nothing is written.
    if (auto f = m_.take_fault("registry.set", name))
        return ignored_or_failed(*f);
    // Access is judged by what the key was opened with, so one opened for read is refused here
    // even in an elevated process.
    if (key.access == KeyAccess::read)
        return os_fail(win32::access_denied);
    auto result = guarded<void>([&]() -> OsResult<void> {
        return m_.with_db([&](sqlite3* db) -> OsResult<void> {
            WriteTransaction tx(db);
            if (!store::key_exists(db, key.hive, key.path))
                return os_fail(win32::file_not_found); // deleted since it was opened
            store::put_value(db, key.hive, key.path, name, value);
            tx.commit();
            return {};
        });
    });
    // Noted after with_db has returned, and just for a write that was committed; a failed one
    // leaves no change to report.
    if (result)
        m_.note_change();
    return result;
}

OsResult<void> SimRegistry::delete_value(const RegKey& key, std::string_view name) {
    if (auto f = m_.take_fault("registry.delete", name))
        return ignored_or_failed(*f);
    if (key.access == KeyAccess::read)
        return os_fail(win32::access_denied);
    return guarded<void>([&]() -> OsResult<void> {
        bool removed = m_.with_db([&](sqlite3* db) { return store::remove_value(db, key.hive, key.path, name); });
        // Deleting a value that is not there is an error and notes no change.
        if (!removed)
            return os_fail(win32::file_not_found);
        m_.note_change();
        return {};
    });
}

OsResult<std::vector<std::string>> SimRegistry::subkey_names(const RegKey& key) {
    // value_names checks the same registry.enum operation with the key path, so a fault set for it
    // can hit either listing.
    if (auto f = m_.take_fault("registry.enum", key.path))
        return std::unexpected(*f);
    return guarded<std::vector<std::string>>(
        [&] { return m_.with_db([&](sqlite3* db) { return store::subkeys(db, key.hive, key.path); }); });
}

OsResult<std::vector<std::string>> SimRegistry::value_names(const RegKey& key) {
    if (auto f = m_.take_fault("registry.enum", key.path))
        return std::unexpected(*f);
    return guarded<std::vector<std::string>>(
        [&] { return m_.with_db([&](sqlite3* db) { return store::values(db, key.hive, key.path); }); });
}

} // namespace pelvaro::platform::sim
