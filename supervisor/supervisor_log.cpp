/*
 * Builds each log line in one string, time stamp first, and appends it to the file in a single
 * call.
 */
#include "supervisor/supervisor_log.hpp"

#include <string>

#include "core/base/file_bytes.hpp"
#include "core/base/time_text.hpp"

namespace pelvaro::supervisor {

void SupervisorLog::log_line(std::string_view message) const {
    std::string line = base::now_rfc3339(*clock_);
    line += ' ';
    line += message;
    line += '\n';
    (void)base::append_file_bytes(file_, line);
}

} // namespace pelvaro::supervisor
