#include "app/files/file_dialogs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelvaro::app {

namespace {

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return base::fail(base::io_error_from_errno(errno));
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return base::fail(base::io_error_from_errno(code));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // A full disk may only show at close on some file systems.
    if (::close(fd) != 0)
        return base::fail(base::io_error_from_errno(errno));
    return {};
}

} // namespace

std::optional<std::filesystem::path> pick_open_file(AppHandle& handle, std::string_view filter_name,
                                                    std::string_view extension) {
    auto choice = handle.dialogs().open_file(FileFilter{std::string(filter_name), std::string(extension)});
    if (choice.kind != DialogChoice::Kind::chosen)
        return std::nullopt;
    return choice.path;
}

Result<bool> pick_save_file(AppHandle& handle, std::string_view default_name, std::string_view filter_name,
                            std::string_view extension, std::string_view bytes) {
    auto choice =
        handle.dialogs().save_file(FileFilter{std::string(filter_name), std::string(extension)}, default_name);
    switch (choice.kind) {
    case DialogChoice::Kind::cancelled:
        return false;
    case DialogChoice::Kind::not_local:
        return base::fail(base::message_error(choice.error));
    case DialogChoice::Kind::chosen:
        break;
    }
    TRY(write_whole_file(choice.path, bytes));
    return true;
}

} // namespace pelvaro::app
