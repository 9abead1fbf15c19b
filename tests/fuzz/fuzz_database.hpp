#pragma once

// A database in memory for the readers that look at what is stored.

#include <memory>

#include "core/store/database.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace pelvaro::fuzz {

inline std::unique_ptr<store::Database> memory_database() {
    auto db = store::open_database(":memory:");
    require(db.has_value(), "no database in memory");
    return std::move(*db);
}

} // namespace pelvaro::fuzz
