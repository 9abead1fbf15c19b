/*
 * Gets the installer of a release onto the disk and makes it executable. The release is validated
 * before a path is built from it. A file already at that path is hashed and reused if the digest
 * fits, otherwise it goes through download_file. Both ways end in runnable, so a reused file gets
 * its execute bit too.
 */
#include "core/update/release_download.hpp"

#include <system_error>

#include "core/base/text.hpp"
#include "core/update/hand_over.hpp"

namespace pelvaro::update {
namespace {

// Windows starts any ".exe"; here the supervisor can start the installer only with the execute bit.
Result<std::filesystem::path> runnable(const std::filesystem::path& path) {
    std::error_code ec;
    // perm_options::add keeps the bits already set; the default would replace the whole mode.
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, ec);
    if (ec)
        return base::fail(base::io_error_from(ec));
    return path;
}

} // namespace

Result<std::filesystem::path> download_release(const UpdateConfig& config, const Release& release,
                                               const std::filesystem::path& updates, const std::atomic<bool>& cancel,
                                               ProgressEmitter emitter) {
    TRY(validate_release(release));
    auto path = installer_path(updates, release);

    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::string digest = TRY(sha256_file(path));
        if (base::ascii_equal_ignore_case(digest, release.sha256))
            return runnable(path);
    }

    ExpectedFile expected{.size = release.size, .sha256 = release.sha256, .max = kMaxInstallerSize};
    HttpAgent agent = TRY(make_http_agent(config.certificate_text));
    std::string address = TRY(update_url(config, release.file));
    TRY(download_file(agent, address, path, expected, cancel, std::move(emitter)));
    return runnable(path);
}

} // namespace pelvaro::update
