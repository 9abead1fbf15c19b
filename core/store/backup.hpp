#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/store/database.hpp"

namespace pelvaro::store {

// One file of the backups folder as listed.
struct BackupFile {
    std::string name;
    std::string date;
    std::uint64_t size = 0;
};

base::json::Value write_json(const BackupFile& file);

// One entry of a folder listing, as the listing reports it.
struct FolderEntry {
    std::filesystem::path path;
    base::WallTime last_write;
    std::uint64_t size = 0;
};

// Returns the backup's schema version, or why the file is no usable backup.
Result<std::int64_t> check_backup(const std::filesystem::path& path);

// Copies the live database into `destination`, checks the copy and returns its schema version.
Result<std::int64_t> backup_database(Database& db, const std::filesystem::path& destination);

// Copies a checked backup over the live database; an older schema is migrated in a copy first.
Result<void> restore_from_backup(Database& db, const std::filesystem::path& backup);
// The copy that follows a passed check, given the schema version the check found. A backup of an
// older schema goes through "<database>.import.db", migrated there by open_database.
Result<void> restore_checked_backup(Database& db, const std::filesystem::path& backup, std::int64_t version);

std::optional<BackupFile> backup_file_filter(const Result<FolderEntry>& entry);
BackupFile backup_file_entry(const FolderEntry& entry);
std::vector<BackupFile> collect_backup_files(const std::vector<Result<FolderEntry>>& listing);

// The entries of a folder in the order the file system yields them.
Result<std::vector<Result<FolderEntry>>> list_folder(const std::filesystem::path& folder);

} // namespace pelvaro::store
