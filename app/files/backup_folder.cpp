#include "app/files/backup_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>

#include "core/base/time_text.hpp"
#include "core/store/backup.hpp"

namespace pelvaro::app {

namespace {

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
    auto stem = fmt::format("{}-{}", base::format_local(app.db->clock().wall_now(), "%Y%m%d-%H%M%S"), reason);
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
