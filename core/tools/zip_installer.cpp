/*
 * Walks a zip archive entry by entry with libarchive and writes the first entry that qualifies as
 * an installer to disk. extract_installer drives it: name and stated size pick the entry,
 * safe_file_name gives the local name, and copy_entry passes the data through a PartFile into the
 * folder. The libarchive handle is a forward cursor, so an entry's data has to be read after its
 * own header and before the next one. Failures come back as results, either with a German text for
 * the user or as errno-based file errors.
 */
#include "core/tools/zip_installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/base/file_bytes.hpp"
#include "core/base/text.hpp"
#include "core/tools/installer.hpp"

namespace pelvaro::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = 131'072;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

std::unexpected<base::CoreError> unreadable(std::string_view why) {
    return base::fail(base::message_error(fmt::format("Die ZIP-Datei ist nicht lesbar ({}).", why)));
}

// The text may be null or empty, and both cases fall back to a fixed word so that the parentheses
// in the message are never empty. It belongs to the archive handle, so it is formatted while the
// handle still lives.
std::unexpected<base::CoreError> unreadable(archive* a) {
    const char* text = archive_error_string(a);
    return unreadable(text != nullptr && *text != '\0' ? text : "unbekannter Fehler");
}

// Cuts at either kind of separator: "a/b\setup.exe" gives "setup.exe". A path that ends in a
// separator gives an empty name, which is_installer_name then turns down. The result points into
// `path`.
std::string_view file_name_of(std::string_view path) {
    auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Only `name` is lowered, so `prefix` has to come in lower case to match: "Setup-1.EXE" passes
// with "setup" but not with "Setup".
bool is_installer_name(std::string_view name, std::string_view prefix) {
    std::string lower = base::to_lower(name);
    return lower.size() >= 4 && lower.starts_with(prefix) && lower.ends_with(".exe");
}

// The bytes go to a ".part" file first, so a failed copy neither leaves a piece behind nor spoils
// an earlier extraction of the same name.
class PartFile {
public:
    // part_ is built from the member target_, as the parameter has been moved from by then; this
    // relies on target_ being declared before part_.
    explicit PartFile(fs::path target) : target_(std::move(target)), part_(target_.string() + ".part") {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    // Serves the early returns of copy_entry: a descriptor still open is closed, and the part file
    // is removed unless finish() got through.
    ~PartFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!done_)
            ::unlink(part_.c_str());
    }

    base::Result<void> open() {
        fd_ = TRY(base::create_fresh_file(part_));
        return {};
    }

    base::Result<void> write(const char* data, std::size_t size) {
        while (size > 0) {
            // write may take fewer bytes than asked, so the loop goes on behind them: 100,000 of
            // 131,072 taken leaves 31,072 for the next round.
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return base::fail(base::io_error_from_errno(errno));
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return {};
    }

    base::Result<void> finish() {
        // The descriptor is given up before close, so the destructor cannot close it a second time
        // even when close reports an error. The rename runs only after a clean close and replaces
        // an older target in one step.
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 || ::rename(part_.c_str(), target_.c_str()) != 0)
            return base::fail(base::io_error_from_errno(errno));
        done_ = true;
        return {};
    }

private:
    fs::path target_;
    fs::path part_;
    int fd_ = -1;
    bool done_ = false;
};

base::Result<void> copy_entry(archive* a, std::uint64_t stated, const fs::path& target) {
    PartFile out(target);
    TRY(out.open());
    std::string buffer(kCopyBuffer, '\0');
    // Stays at or below `stated`, so the subtraction below cannot wrap: with 100 stated and 90
    // copied, a block of 10 passes and one of 11 is refused before it is written.
    std::uint64_t copied = 0;
    for (;;) {
        la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0)
            return unreadable(a);
        // the stated size decided that the entry may be taken; it also bounds what reaches the disk
        if (static_cast<std::uint64_t>(n) > stated - copied)
            return unreadable("der Eintrag ist länger als angegeben");
        TRY(out.write(buffer.data(), static_cast<std::size_t>(n)));
        copied += static_cast<std::uint64_t>(n);
    }
    return out.finish();
}

} // namespace

base::Result<fs::path> extract_installer(const fs::path& archive_path, std::string_view prefix,
                                         const fs::path& folder) {
    // An archive that cannot even be opened is a file error, not an unreadable archive.
    {
        int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return base::fail(base::io_error_from_errno(errno));
        ::close(fd);
    }
    ArchivePtr a(archive_read_new());
    if (!a)
        return unreadable("kein Speicher");
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), archive_path.c_str(), kCopyBuffer) != ARCHIVE_OK)
        return unreadable(a.get());

    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Worse states have lower values: an entry that merely came with a warning is still looked
        // at, while ARCHIVE_FAILED and ARCHIVE_FATAL end the search.
        if (status < ARCHIVE_WARN)
            return unreadable(a.get());
        const char* path = archive_entry_pathname(entry);
        if (path == nullptr)
            return unreadable("Eintragsname nicht lesbar");
        std::string_view name = file_name_of(path);
        // An entry without a stated size is passed over, since copy_entry would have no bound for
        // it. The limit itself is already too large: 524,287,999 bytes is the most that passes.
        if (!is_installer_name(name, prefix) || !archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0 ||
            static_cast<std::uint64_t>(archive_entry_size(entry)) >= kInstallerSizeLimit)
            continue;

        auto local = TRY(safe_file_name(name));
        std::error_code ec;
        // Made only once an entry has matched, so an archive without an installer creates no
        // folder. A folder that already exists is no error.
        fs::create_directories(folder, ec);
        if (ec)
            return base::fail(base::io_error_from(ec));
        auto target = folder / local;
        TRY(copy_entry(a.get(), static_cast<std::uint64_t>(archive_entry_size(entry)), target));
        return target;
    }
    return base::fail(base::message_error("In der ZIP-Datei wurde kein Installer gefunden."));
}

} // namespace pelvaro::tools
