#pragma once

// Downloading an analysis program's installer, checking its signature and digest, finding the
// user's own browser download, and starting the checked file.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/tools/catalogue.hpp"
#include "core/tools/tool_offer.hpp"
#include "core/update/download.hpp"
#include "pelvaro/platform/held_file.hpp"

namespace pelvaro::tools {

struct CheckedInstaller {
    std::filesystem::path path;
    std::string sha256; // lower case, of the file as it was checked
    bool hash_confirmed = false;
    std::optional<std::string> signer;
    // The checked file, held open from its check until it is started, so that what starts is what
    // was checked. Shared by the copies of this record; not part of the JSON form.
    std::shared_ptr<const platform::HeldFile> held;
};

base::json::Value write_json(const CheckedInstaller& installer);

// Downloads the offer into `downloads`/{id}/ and checks it there.
Result<CheckedInstaller> download_tool(std::string_view id, const ToolOffer& offer,
                                       const std::filesystem::path& downloads, const std::atomic<bool>& cancel,
                                       update::ProgressEmitter emitter, const ToolSites& sites = {});

// The installer of the file (taken out of a zip archive into `work_folder`/setup), with its
// signer checked against the tool's and its digest recorded.
Result<CheckedInstaller> check_installer(std::string_view id, const std::filesystem::path& file,
                                         const std::filesystem::path& work_folder, bool hash_confirmed);

// Starts the installer when it is still the file that was checked. `before_start` (tests only)
// runs after the digest was compared and right before the last look at the file.
Result<void> start_checked_installer(const CheckedInstaller& installer, const std::function<void()>& before_start = {});

// The newest file of a browser-only tool in the folder written at or after `since`; none for
// other tools or when none matches.
Result<std::optional<std::filesystem::path>> find_browser_download(std::string_view id,
                                                                   std::chrono::system_clock::time_point since,
                                                                   const std::filesystem::path& folder);

// The name when it is 1 to 119 bytes of ASCII letters, digits, ".", "_" and "-" and does not begin
// with "."; else "Ungültiger Dateiname.".
Result<std::string> safe_file_name(std::string_view name);

} // namespace pelvaro::tools
