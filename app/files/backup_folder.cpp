#include "app/files/backup_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fmt/format.h>

#include "core/store/backup.hpp"

namespace pelvaro::app {

namespace {

std::string local_stamp(base::WallTime time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Creates the file exclusively, so a backup running at the same moment cannot pick the name too.
Result<std::filesystem::path> claim_name(const std::filesystem::path& folder, const std::string& stem) {
    for (int n = 1;; ++n) {
        auto path = folder / (n == 1 ? fmt::format("{}.db", stem) : fmt::format("{}-{}.db", stem, n));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return base::fail(base::io_error_from_errno(errno));
    }
}

} // namespace

Result<std::filesystem::path> backup_to_folder(App& app, std::string_view reason) {
    auto folder = app.data_dir / kBackupsFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return base::fail(base::io_error_from(ec));
    auto stem = fmt::format("{}-{}", local_stamp(app.db->clock().wall_now()), reason);
    auto path = TRY(claim_name(folder, stem));
    if (auto copied = store::backup_database(*app.db, path); !copied) {
        // A copy that was written stays for a look; a name claimed for nothing does not.
        if (std::filesystem::file_size(path, ec) == 0 && !ec)
            std::filesystem::remove(path, ec);
        return base::fail(std::move(copied.error()));
    }
    return path;
}

} // namespace pelvaro::app
