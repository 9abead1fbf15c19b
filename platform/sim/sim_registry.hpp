/*
 * Declares the registry port that answers key and value requests through a SimMachine. Callers
 * first get a RegKey from open_key or create_key and then pass it to the value and listing calls.
 */
#pragma once

// The registry: keys and values in sim.db.

#include <string>

#include "pelvaro/platform/registry.hpp"

namespace pelvaro::platform::sim {

class SimMachine;

class SimRegistry final : public Registry {
public:
    explicit SimRegistry(SimMachine& m) : m_(m) {}

    OsResult<RegKey> open_key(Hive hive, std::string_view path, KeyAccess access) override;
    OsResult<RegKey> create_key(Hive hive, std::string_view path) override;
    OsResult<RegValue> query_value(const RegKey& key, std::string_view name) override;
    OsResult<void> set_value(const RegKey& key, std::string_view name, const RegValue& value) override;
    OsResult<void> delete_value(const RegKey& key, std::string_view name) override;
    OsResult<std::vector<std::string>> subkey_names(const RegKey& key) override;
    OsResult<std::vector<std::string>> value_names(const RegKey& key) override;

private:
    // Held by reference, so the machine must outlive this object.
    SimMachine& m_;
};

} // namespace pelvaro::platform::sim
