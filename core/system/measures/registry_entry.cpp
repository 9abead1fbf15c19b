/*
 * Carries a registry value between Windows and the JSON form that measures use, where null stands
 * for an absent value. Reading opens the key, queries the value and decodes it by the kind of the
 * entry's target; writing picks the registry type from the JSON value instead. A missing key or
 * value is an ordinary state when reading or deleting, and other failures become errors.
 */
#include "core/system/measures/registry_entry.hpp"

#include "core/system/os_errors.hpp"
#include "pelvaro/platform/machine.hpp"

namespace pelvaro::system {
namespace {

using platform::RegType;

// Windows' answer to a value of the wrong type.
base::CoreError wrong_type() {
    return registry_error(platform::OsError{platform::win32::unsupported_type, false});
}

} // namespace

MeasureValue registry_value_to_json(const RegistryValue& value) {
    if (value.kind == RegistryValue::Kind::text)
        return MeasureValue(std::string(value.text));
    return MeasureValue(std::uint64_t{value.dword});
}

Result<std::optional<platform::RegKey>> key_if_present(platform::Hive hive, std::string_view path,
                                                       platform::KeyAccess access) {
    auto key = platform::machine().registry().open_key(hive, path, access);
    if (key)
        return std::optional<platform::RegKey>(std::move(*key));
    if (platform::is_not_found(key.error()))
        return std::optional<platform::RegKey>();
    return base::fail(registry_error(key.error()));
}

Result<std::optional<platform::RegValue>> value_if_present(const platform::RegKey& key, std::string_view name) {
    auto value = platform::machine().registry().query_value(key, name);
    if (value)
        return std::optional<platform::RegValue>(std::move(*value));
    if (platform::is_not_found(value.error()))
        return std::optional<platform::RegValue>();
    return base::fail(registry_error(value.error()));
}

// Deleting something that is already gone has reached its goal, so it counts as success.
Result<void> ignore_not_found(platform::OsResult<void> deleted) {
    if (deleted || platform::is_not_found(deleted.error()))
        return {};
    return base::fail(registry_error(deleted.error()));
}

Result<std::string> registry_text(const platform::RegValue& value) {
    if (value.type != RegType::sz && value.type != RegType::expand_sz && value.type != RegType::multi_sz)
        return base::fail(wrong_type());
    return platform::decode_utf16le(value.data);
}

Result<std::uint32_t> registry_dword(const platform::RegValue& value) {
    // The size test keeps the four byte accesses below in range; a DWORD of another length is
    // refused like a wrong type.
    if ((value.type != RegType::dword && value.type != RegType::dword_big_endian) || value.data.size() != 4)
        return base::fail(wrong_type());
    const auto& b = value.data;
    if (value.type == RegType::dword_big_endian)
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    // Low byte first: the bytes 10 27 00 00 give 0x2710, which is 10000.
    return (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) | b[0];
}

Result<MeasureValue> read_registry_entry(const RegistryEntry& entry) {
    auto key = TRY(key_if_present(entry.hive, entry.key, platform::KeyAccess::read));
    if (!key)
        return MeasureValue(nullptr);
    auto value = TRY(value_if_present(*key, entry.name));
    if (!value)
        return MeasureValue(nullptr);
    // A stored type that does not fit the target's kind is an error, not null, so it cannot pass
    // for an absent value.
    if (entry.target.kind == RegistryValue::Kind::text)
        return MeasureValue(TRY(registry_text(*value)));
    return MeasureValue(std::uint64_t{TRY(registry_dword(*value))});
}

Result<void> write_registry_entry(const RegistryEntry& entry, const MeasureValue& value) {
    auto& registry = platform::machine().registry();
    if (value.is_null()) {
        // The key is opened, not created, because removing a value must not leave a new empty key
        // behind.
        auto key = TRY(key_if_present(entry.hive, entry.key, platform::KeyAccess::set_value));
        if (!key)
            return {};
        return ignore_not_found(registry.delete_value(*key, entry.name));
    }
    platform::RegValue stored;
    if (value.is_number()) {
        // The kind is tested first so that the conversion to 64 bits only runs on a non-negative
        // number. 4294967295 still fits a DWORD; 4294967296 is refused, where the cast below would
        // cut it to 0.
        if (base::json::number_kind(value) != base::json::NumberKind::non_negative ||
            value.get<std::uint64_t>() > 0xFFFFFFFFu)
            return base::fail(base::message_error("Ungültiger Zahlenwert."));
        stored = platform::reg_dword(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
    } else if (value.is_string()) {
        stored = platform::reg_text(value.get<std::string>());
    } else {
        return base::fail(base::message_error("Ungültiger Registrywert."));
    }
    // The JSON value has been converted by now, so a refused one leaves the registry untouched,
    // without a newly created key.
    auto key = registry.create_key(entry.hive, entry.key);
    if (!key)
        return base::fail(registry_error(key.error()));
    if (auto written = registry.set_value(*key, entry.name, stored); !written)
        return base::fail(registry_error(written.error()));
    return {};
}

} // namespace pelvaro::system
