#include "supervisor/update_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/update/hand_over.hpp"

namespace pelvaro::supervisor {

Result<UpdateLock> UpdateLock::take(const std::filesystem::path& work_dir) {
    const auto path = work_dir / update::kUpdateLockFile;
    // Never removed and made anew: a second supervisor would then lock a file of its own. The file
    // is only locked, never written, so a hard link under its name does no harm.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return base::fail(base::io_error_from_errno(errno));
    UpdateLock lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return base::fail(base::io_error_from_errno(errno));
    if (!S_ISREG(st.st_mode))
        return base::fail(base::io_error_from_errno(EACCES));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return base::fail(base::message_error(kAlreadyRunning));
        if (errno != EINTR)
            return base::fail(base::io_error_from_errno(errno));
    }
    return lock;
}

UpdateLock::UpdateLock(UpdateLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UpdateLock::~UpdateLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace pelvaro::supervisor
