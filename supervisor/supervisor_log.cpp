#include "supervisor/supervisor_log.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/base/time_text.hpp"

namespace pelvaro::supervisor {

void SupervisorLog::log_line(std::string_view message) const {
    std::string line = base::now_rfc3339(*clock_);
    line += ' ';
    line += message;
    line += '\n';
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

} // namespace pelvaro::supervisor
