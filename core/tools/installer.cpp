/*
 * Downloads or finds an analysis program's installer, checks it and starts it. download_tool
 * passes its file straight to check_installer, and a path from find_browser_download can be
 * checked the same way. The check unpacks a zip if there is one, decides on the signature and puts
 * digest and open file into a CheckedInstaller. start_checked_installer works from that record and
 * compares the file with it again before the shell gets the path. A failing step returns its error
 * and the later steps do not run.
 */
#include "core/tools/installer.hpp"

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/system/measures/signer.hpp"
#include "core/system/os_errors.hpp"
#include "core/system/processes/programs.hpp"
#include "core/tools/zip_installer.hpp"
#include "core/update/file_digest.hpp"

namespace pelvaro::tools {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

constexpr std::size_t kMaxFileName = 119;
constexpr std::string_view kChanged = "Die Datei wurde nach der Prüfung verändert und wird nicht gestartet.";

std::unexpected<base::CoreError> fail_message(std::string_view text) {
    return base::fail(base::message_error(text));
}

bool safe_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// The signer the tool accepts, by the table of signature, expected signer and confirmed digest.
Result<std::optional<std::string>> accepted_signer(const Tool& tool, const Result<std::string>& signature,
                                                   bool hash_confirmed) {
    // With a valid signature a tool without an expected signer accepts whoever signed. Otherwise
    // the upper-cased name must contain the expected text, so "Micro-Star International Co." fits
    // "MICRO-STAR INTERNATIONAL".
    if (signature) {
        if (tool.signer && base::to_upper(*signature).find(*tool.signer) == std::string::npos)
            return fail_message(fmt::format("Die Datei ist von „{}“ signiert, nicht von {}. Sie wird nicht gestartet.",
                                            *signature, tool.publisher));
        return std::optional<std::string>(*signature);
    }
    std::string why = base::format_core_error(signature.error());
    if (tool.signer)
        return fail_message(fmt::format("Die Signatur ist nicht gültig ({}). Die Datei wird nicht gestartet.", why));
    // Reached only for a tool without an expected signer. A confirmed digest then takes the place
    // of the signature, and the empty result records that there is no signer. An offer from a
    // vendor page carries no digest, so such a file needs a valid signature.
    if (!hash_confirmed)
        return fail_message(fmt::format("Die Datei ist nicht gültig signiert ({}) und wird nicht gestartet.", why));
    return std::optional<std::string>();
}

Result<std::shared_ptr<const platform::HeldFile>> hold(const fs::path& path) {
    auto held = platform::HeldFile::open(path);
    if (!held)
        return base::fail(system::os_io_error(held.error()));
    return std::make_shared<const platform::HeldFile>(std::move(*held));
}

} // namespace

Value write_json(const CheckedInstaller& installer) {
    Value out = Value::object();
    out["path"] = installer.path.string();
    out["sha256"] = installer.sha256;
    out["hash_confirmed"] = installer.hash_confirmed;
    out["signer"] = installer.signer ? Value(*installer.signer) : Value(nullptr);
    return out;
}

Result<CheckedInstaller> download_tool(std::string_view id, const ToolOffer& offer, const fs::path& downloads,
                                       const std::atomic<bool>& cancel, update::ProgressEmitter emitter,
                                       const ToolSites& sites) {
    auto folder = downloads / std::string(id);
    // The offered name is checked before anything is fetched, since it becomes part of a local
    // path.
    auto target = folder / TRY(safe_file_name(offer.file));
    update::ExpectedFile expected{.size = offer.size, .sha256 = offer.sha256, .max = kInstallerSizeLimit};
    auto agent = TRY(update::make_http_agent(sites.certificate_text));
    TRY(update::download_file(agent, offer.url, target, expected, cancel, std::move(emitter)));
    // An error from the download has already returned above, so the digest counts as confirmed
    // exactly when the offer stated one.
    return check_installer(id, target, folder, offer.sha256.has_value());
}

Result<CheckedInstaller> check_installer(std::string_view id, const fs::path& file, const fs::path& work_folder,
                                         bool hash_confirmed) {
    auto tool = TRY(find_tool(id));
    fs::path installer = file;
    // For an archive, hash_confirmed speaks of the zip, while the signer and digest below belong
    // to the installer taken out of it. The ending is compared in lower case, so "Setup.ZIP" is
    // unpacked too.
    if (base::ascii_lower(file.extension().string()) == ".zip")
        installer = TRY(extract_installer(file, tool.installer_prefix, work_folder / "setup"));

    // Held from here on: the digest is taken through the handle, and a file replaced or written
    // while it was checked is refused.
    auto held = TRY(hold(installer));
    auto signer = TRY(accepted_signer(tool, system::authenticode_signer(installer.string()), hash_confirmed));
    auto digest = TRY(update::sha256_file(held->content_path()));
    // The signature was read by path and the digest through the handle; this look ties the two to
    // one file.
    if (!held->still_named_by(installer))
        return fail_message(kChanged);
    return CheckedInstaller{
        .path = installer,
        .sha256 = std::move(digest),
        .hash_confirmed = hash_confirmed,
        .signer = std::move(signer),
        .held = std::move(held),
    };
}

Result<void> start_checked_installer(const CheckedInstaller& installer, const std::function<void()>& before_start) {
    // A record without a handle has its path opened anew, and the digest comparison then has to
    // show that it is still the checked file.
    auto held = installer.held ? installer.held : TRY(hold(installer.path));
    // The bytes behind the handle must still be the checked ones, and the name must still lead to
    // exactly that unwritten file when the shell is asked to start it.
    auto digest = TRY(update::sha256_file(held->content_path()));
    if (digest != installer.sha256)
        return fail_message(kChanged);
    if (before_start)
        before_start();
    if (!held->still_named_by(installer.path))
        return fail_message(kChanged);
    return system::shell_open(installer.path.string(), "", installer.path.parent_path().string());
}

Result<std::optional<fs::path>> find_browser_download(std::string_view id, std::chrono::system_clock::time_point since,
                                                      const fs::path& folder) {
    auto tool = TRY(find_tool(id));
    const auto* browser = std::get_if<BrowserOnly>(&tool.source);
    if (browser == nullptr)
        return std::optional<fs::path>();

    std::error_code ec;
    // A folder that cannot be opened is an error, unlike one in which nothing matches.
    fs::directory_iterator entries(folder, ec);
    if (ec)
        return base::fail(base::io_error_from(ec));
    std::optional<fs::path> newest;
    fs::file_time_type newest_time;
    // A failed increment sets ec and also makes the iterator equal to the end, so the loop can
    // finish without reaching the break. That is why ec is looked at again after it.
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec)
            break;
        // a folder of a fitting name is no download
        std::error_code kind_error;
        if (!entries->is_regular_file(kind_error))
            continue;
        std::string name = base::to_lower(base::utf8_lossy(entries->path().filename().native()));
        // The word may stand anywhere, but the name must end in .zip or .exe:
        // "MSIAfterburnerSetup.zip.part" is passed over.
        if (name.size() < 4 || name.find(browser->download_word) == std::string::npos ||
            !(name.ends_with(".zip") || name.ends_with(".exe")))
            continue;
        // File times run on their own clock and are converted before the comparison with `since`.
        // An entry whose time cannot be read is skipped and does not end the search.
        std::error_code time_error;
        auto written = entries->last_write_time(time_error);
        if (time_error || std::chrono::file_clock::to_sys(written) < since)
            continue;
        if (!newest || written > newest_time) {
            newest = entries->path();
            newest_time = written;
        }
    }
    if (ec)
        return base::fail(base::io_error_from(ec));
    return newest;
}

// Slashes, backslashes and colons are not among the allowed characters and a leading dot is
// refused, which rules out "..". The result is therefore one plain name that stays inside the
// folder it is joined to.
Result<std::string> safe_file_name(std::string_view name) {
    bool ok = !name.empty() && name.size() <= kMaxFileName && name.front() != '.';
    for (char c : name)
        ok = ok && safe_char(c);
    if (!ok)
        return fail_message("Ungültiger Dateiname.");
    return std::string(name);
}

} // namespace pelvaro::tools
