#pragma once

#include <filesystem>
#include <string_view>

#include "core/base/clock.hpp"

namespace pelvaro::supervisor {

// The supervisor's own text log: one line per step, the local time, a blank and the message.
class SupervisorLog {
public:
    SupervisorLog(std::filesystem::path file, const base::Clock& clock) : file_(std::move(file)), clock_(&clock) {}

    // Opens the file for every line, so a line written is on disk whatever happens next; a line that
    // cannot be written is left out.
    void log_line(std::string_view message) const;

private:
    std::filesystem::path file_;
    const base::Clock* clock_;
};

} // namespace pelvaro::supervisor
