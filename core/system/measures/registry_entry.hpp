#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/system/measures/measure_value.hpp"
#include "pelvaro/platform/registry.hpp"

namespace pelvaro::system {

// A DWORD or a text, as the static records of the catalogue hold them.
struct RegistryValue {
    enum class Kind { dword, text };
    Kind kind = Kind::dword;
    std::uint32_t dword = 0;
    std::string_view text;

    static constexpr RegistryValue of(std::uint32_t v) { return {Kind::dword, v, {}}; }
    static constexpr RegistryValue of_text(std::string_view v) { return {Kind::text, 0, v}; }
};

MeasureValue registry_value_to_json(const RegistryValue& value);

// One registry value that a registry measure controls.
struct RegistryEntry {
    std::optional<RegistryValue> absent; // what an absent value counts as; none: not optimised
    std::string_view key;
    std::string_view name;
    RegistryValue target;
    platform::Hive hive = platform::Hive::current_user;
};

// "Not found" turned into none; every other failure stays an error.
Result<std::optional<platform::RegKey>> key_if_present(platform::Hive hive, std::string_view path,
                                                       platform::KeyAccess access);
Result<std::optional<platform::RegValue>> value_if_present(const platform::RegKey& key, std::string_view name);
Result<void> ignore_not_found(platform::OsResult<void> deleted);

// Texts of REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ; numbers of REG_DWORD or REG_DWORD_BIG_ENDIAN.
Result<std::string> registry_text(const platform::RegValue& value);
Result<std::uint32_t> registry_dword(const platform::RegValue& value);

// null, a number or a string.
Result<MeasureValue> read_registry_entry(const RegistryEntry& entry);
Result<void> write_registry_entry(const RegistryEntry& entry, const MeasureValue& value);

} // namespace pelvaro::system
