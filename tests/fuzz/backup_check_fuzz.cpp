// The backup check on any bytes, written to a file as the user picks one. The check never changes
// the file; a refusal is one of its reasons or a database error; an accepted backup has a schema
// this program reads, and restoring it leaves a live database that passes the check: the backup's
// content, or the live content where the copy failed.

#include <filesystem>
#include <set>

#include "core/store/backup.hpp"
#include "core/store/database.hpp"
#include "tests/fuzz/fuzz_files.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

namespace fs = std::filesystem;

void check_restore(const fs::path& backup, std::int64_t version) {
    const fs::path live_folder = backup.parent_path() / "live";
    fuzz::clear_folder(live_folder);
    {
        // Pages of 512 bytes like the seeds', which must be that small to fit the input limit: a
        // WAL database takes a copy of its own page size only.
        auto file = store::sqlite::Connection::open(live_folder / "pelvaro.db", store::sqlite::kOpenReadWriteCreate);
        require(file && file->exec("PRAGMA page_size=512; CREATE TABLE t(x); DROP TABLE t;").has_value(),
                "no live database file");
    }
    auto db = store::open_database(live_folder / "pelvaro.db");
    require(db.has_value(), "no live database");
    auto restored = store::restore_checked_backup(**db, backup, version);
    if (!restored) {
        // another page size than the live file's, for one; the live database keeps its content
        fuzz::require_readable(restored.error());
        require(restored.error().kind() == base::CoreErrorKind::sqlite, "a restore failed with another kind");
    }
    auto again = store::check_backup(live_folder / "pelvaro.db");
    require(again.has_value(), "the live database fails the check after a restore");
    require(*again == store::CURRENT_SCHEMA_VERSION, "the live database has another schema after a restore");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path folder = fuzz::scratch_folder() / "backups";
    const fs::path backup = folder / "picked.db";
    auto bytes = fuzz::as_text(data, size);
    fuzz::clear_folder(folder);
    fuzz::write_bytes(backup, bytes);

    auto version = store::check_backup(backup);
    require(fuzz::read_bytes(backup) == bytes, "the check changed the file");
    if (!version) {
        fuzz::require_readable(version.error());
        static const std::set<std::string> kReasons{
            "Die Datei ist keine gültige Pelvaro-Sicherung.",
            "Die Sicherung ist beschädigt.",
            "Die Datei ist keine Pelvaro-Sicherung.",
            "Die Sicherung stammt aus einer neueren App-Version.",
        };
        require(version.error().kind() == base::CoreErrorKind::sqlite ||
                    kReasons.contains(base::format_core_error(version.error())),
                "a refusal of another kind");
        return 0;
    }
    require(*version >= 1 && *version <= store::CURRENT_SCHEMA_VERSION, "a schema version beyond the known ones");
    check_restore(backup, *version);
    return 0;
}
