#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/log.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::test {

// The log rows of one area (of every area when empty), oldest first.
inline std::vector<store::LogEntry> log_rows(store::Database& db, std::string_view area = {}) {
    auto entries = must(store::query_log(db, std::nullopt, "", 1000));
    std::erase_if(entries, [&](const store::LogEntry& e) { return !area.empty() && e.area != area; });
    std::reverse(entries.begin(), entries.end());
    return entries;
}

// The messages of one area's log rows, oldest first.
inline std::vector<std::string> log_messages(store::Database& db, std::string_view area) {
    std::vector<std::string> out;
    for (const auto& entry : log_rows(db, area))
        out.push_back(entry.message);
    return out;
}

} // namespace pelvaro::test
