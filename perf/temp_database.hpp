#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/store/database.hpp"

namespace pelvaro::perf {

// A database in a folder of its own under the temporary folder, removed at the end; get() is null
// when it could not be opened.
class TempDatabase {
public:
    explicit TempDatabase(std::string_view name)
        : folder_(std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_);
        if (auto opened = store::open_database(folder_ / "pelvaro.db"))
            db_ = std::move(*opened);
    }
    ~TempDatabase() {
        db_.reset();
        std::filesystem::remove_all(folder_);
    }
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    store::Database* get() { return db_.get(); }

private:
    std::filesystem::path folder_;
    std::unique_ptr<store::Database> db_;
};

} // namespace pelvaro::perf
