#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/store/database.hpp"
#include "core/update/file_digest.hpp"
#include "core/update/hand_over.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::test {

namespace fs = std::filesystem;

// A database of the program holding one setting that tells it apart from the others.
inline void make_database(const fs::path& path, std::string_view marker) {
    fs::create_directories(path.parent_path());
    auto db = must(store::open_database(path));
    auto lock = db->lock();
    must(lock->exec(fmt::format("INSERT OR REPLACE INTO settings VALUES ('marker', '{}')", marker)));
}

// Every file below `folder` with its content; folders show as "name/".
inline std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto name = fs::relative(it->path(), folder).string();
        if (it->is_directory())
            tree[name + "/"] = "";
        else
            tree[name] = read_file(it->path());
    }
    return tree;
}

inline void write_script(const fs::path& path, std::string_view body) {
    write_file(path, "#!/bin/sh\n" + std::string(body));
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// An installed version 1.0 in `install`, its data folder with the live database and the backup made
// for the update, and the job that updates it to 2.0.
struct UpdateScene {
    UpdateScene(const fs::path& install_dir, const fs::path& data_dir, const fs::path& app_program)
        : install(install_dir), data(data_dir), work(data_dir / "updates") {
        fs::create_directories(install / "lib/plugins");
        fs::copy_file(app_program, install / "Pelvaro");
        write_file(install / "version.txt", "1.0");
        write_file(install / "lib/plugins/old.txt", "alt");
        fs::create_directories(work / "setups");
        make_database(database(), "live");
        make_database(backup(), "backup");
        setup_installer("exit 0\n");
    }

    fs::path database() const { return data / "pelvaro.db"; }
    fs::path backup() const { return data / "backups/vor-2.0.db"; }
    fs::path setup() const { return work / "setups/Pelvaro_2.0_Setup.exe"; }

    // The installer script; `body` sees the install folder as "$folder", taken from its arguments.
    void setup_installer(std::string_view body) {
        write_script(setup(), "all=\"$*\"\nfolder=\"${all#*/D=}\"\n" + std::string(body));
    }

    update::Job job() const {
        return update::Job{
            .from = "1.0",
            .to = "2.0",
            .token = "0f8fad5b-d9cb-469f-a165-70867728950e",
            .app_pid = 0,
            .install_dir = install,
            .exe = "Pelvaro",
            .setup = setup(),
            .setup_sha256 = must(update::sha256_file(setup())),
            .database = database(),
            .database_backup = backup(),
            .database_for_target = std::nullopt,
            .work_dir = work,
            .health_timeout_s = 2,
        };
    }

    fs::path install;
    fs::path data;
    fs::path work;
};

} // namespace pelvaro::test
