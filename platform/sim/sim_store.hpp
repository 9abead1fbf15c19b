#pragma once

// Table access shared by the machine's control functions and its ports. Callers hold the lock.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelvaro/platform/registry.hpp"
#include "sim/sim_db.hpp"

namespace pelvaro::platform::sim::store {

// Key paths without leading or trailing backslashes; "" is the hive's root.
std::string normalize_key(std::string_view path);
std::string parent_key(std::string_view normalized);

bool key_exists(sqlite3* db, Hive hive, std::string_view key);
void ensure_key(sqlite3* db, Hive hive, std::string_view key);
void delete_key_tree(sqlite3* db, Hive hive, std::string_view key);
std::vector<std::string> subkeys(sqlite3* db, Hive hive, std::string_view key);
std::vector<std::string> values(sqlite3* db, Hive hive, std::string_view key);
std::optional<RegValue> get_value(sqlite3* db, Hive hive, std::string_view key, std::string_view name);
void put_value(sqlite3* db, Hive hive, std::string_view key, std::string_view name, const RegValue& value);
bool remove_value(sqlite3* db, Hive hive, std::string_view key, std::string_view name);

std::optional<std::string> meta(sqlite3* db, std::string_view key);
void set_meta(sqlite3* db, std::string_view key, std::string_view value);

} // namespace pelvaro::platform::sim::store
