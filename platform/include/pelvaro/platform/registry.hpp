#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pelvaro/platform/os_error.hpp"

namespace pelvaro::platform {

enum class Hive { current_user, local_machine };

// Value types as Windows numbers them.
enum class RegType : std::uint32_t {
    none = 0,
    sz = 1,
    expand_sz = 2,
    binary = 3,
    dword = 4,
    dword_big_endian = 5,
    multi_sz = 7,
    qword = 11,
};

// A value as Windows stores it: texts are UTF-16LE with their terminating NUL, numbers little-endian
// (big-endian for dword_big_endian).
struct RegValue {
    RegType type = RegType::none;
    std::vector<std::uint8_t> data;
    bool operator==(const RegValue&) const = default;
};

enum class KeyAccess { read, set_value, full };

// An open key. Keys and value names are compared without regard to case.
struct RegKey {
    Hive hive = Hive::current_user;
    std::string path;
    KeyAccess access = KeyAccess::read;
};

class Registry {
public:
    virtual ~Registry() = default;
    // A missing key fails with file_not_found. Write access to HKLM needs elevation.
    virtual OsResult<RegKey> open_key(Hive hive, std::string_view path, KeyAccess access) = 0;
    // Creates the key and every missing ancestor; opens it with full access.
    virtual OsResult<RegKey> create_key(Hive hive, std::string_view path) = 0;
    virtual OsResult<RegValue> query_value(const RegKey& key, std::string_view name) = 0;
    virtual OsResult<void> set_value(const RegKey& key, std::string_view name, const RegValue& value) = 0;
    virtual OsResult<void> delete_value(const RegKey& key, std::string_view name) = 0;
    // Names of the direct subkeys and of the values, in a stable order (values as created).
    virtual OsResult<std::vector<std::string>> subkey_names(const RegKey& key) = 0;
    virtual OsResult<std::vector<std::string>> value_names(const RegKey& key) = 0;
};

// Encoding helpers for the stored forms.
RegValue reg_text(std::string_view utf8, RegType type = RegType::sz);
RegValue reg_dword(std::uint32_t value);
RegValue reg_dword_big_endian(std::uint32_t value);
RegValue reg_qword(std::uint64_t value);
RegValue reg_multi_text(const std::vector<std::string>& utf8);
RegValue reg_binary(std::vector<std::uint8_t> bytes);

// UTF-16LE bytes to UTF-8 (unpaired surrogates replaced), trailing NULs removed.
std::string decode_utf16le(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> encode_utf16le(std::string_view utf8);

} // namespace pelvaro::platform
