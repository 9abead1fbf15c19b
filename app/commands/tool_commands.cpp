/*
 * Finds, downloads, checks and starts the installers of the analysis programs. Control runs
 * through two maps in App, both keyed by the tool's id: tool_offer stores an offer, tool_download
 * needs that offer and turns it into a checked installer, and tool_install starts only what the
 * map of checked installers holds. tool_find_download reaches that second map without an offer,
 * from a file in the user's Downloads folder. Both routes pass through remember_checked_installer,
 * which fills the map and writes the log row.
 */
#include "app/commands/tool_commands.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/ipc/events.hpp"
#include "app/state/app.hpp"
#include "core/store/log.hpp"
#include "core/system/processes/programs.hpp"
#include "core/tools/tool_status.hpp"

namespace pelvaro::app {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

constexpr std::string_view kLogArea = "Analyseprogramme";
// tool_find_download subtracts this from the current time and passes the result as the start of
// its search, so the search covers the last 24 hours.
constexpr std::chrono::hours kBrowserDownloadAge{24};

std::unexpected<base::CoreError> fail_message(std::string_view text) {
    return base::fail(base::message_error(text));
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset. Otherwise an empty HOME would turn the
    // folders below into paths relative to the working directory.
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// The value of XDG_DOWNLOAD_DIR in user-dirs.dirs: "$HOME/..." or an absolute path in quotes.
std::optional<fs::path> configured_downloads(const fs::path& home) {
    auto config = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config, because it would depend on
    // where the program was started.
    fs::path file = config && fs::path(*config).is_absolute() ? fs::path(*config) : home / ".config";
    std::ifstream in(file / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
        // The match is exact: a commented line, leading blanks or anything after the closing quote
        // makes the loop read on.
        if (!line.starts_with(kKey) || !line.ends_with('"'))
            continue;
        // The key with its opening quote has 18 characters. For XDG_DOWNLOAD_DIR="$HOME/Load", 29
        // characters long, this takes 29 - 18 - 1 = 10 characters from position 18, which is
        // $HOME/Load.
        std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
        // Cutting off the 5 characters of $HOME leaves "/Load". relative_path drops the leading
        // slash, since joining home with an absolute path would discard home.
        if (value.starts_with("$HOME"))
            return home / fs::path(value.substr(5)).relative_path();
        if (fs::path(value).is_absolute())
            return fs::path(value);
    }
    return std::nullopt;
}

Value ready_json(const std::map<std::string, tools::CheckedInstaller>& installers, const std::string& id) {
    auto found = installers.find(id);
    return found == installers.end() ? Value(nullptr) : tools::write_json(found->second);
}

fs::path downloads_folder(const App& app) {
    return app.data_dir / "downloads";
}

Result<Value> list_tools(CommandInputs& in) {
    App& app = in.app();
    auto installers = app.checked_installers.get();
    auto processes = app.latest_processes.get();
    Value out = Value::array();
    for (const auto& status : tools::tool_statuses(processes, app.tool_sites)) {
        Value entry = tools::write_json(status);
        // The field is present for each tool, and null when no checked installer is held for it.
        entry["ready"] = ready_json(installers, status.id);
        out.push_back(std::move(entry));
    }
    return out;
}

Result<Value> tool_offer(CommandInputs& in) {
    App& app = in.app();
    const auto& id = in.arg<std::string>("id");
    auto offer = TRY(tools::find_tool_offer(id, app.tool_sites));
    // A repeated request replaces the stored offer, so the download uses the offer that was shown
    // last.
    app.tool_offers.with([&](auto& offers) { offers.insert_or_assign(id, offer); });
    return tools::write_json(offer);
}

Result<Value> tool_download(CommandInputs& in) {
    App& app = in.app();
    const auto& id = in.arg<std::string>("id");
    // The callback returns a copy of the offer. The long download therefore runs outside the map
    // access, and a new tool_offer call meanwhile does not change what is being loaded.
    auto offer = app.tool_offers.with([&](auto& offers) -> std::optional<tools::ToolOffer> {
        auto found = offers.find(id);
        return found == offers.end() ? std::nullopt : std::optional(found->second);
    });
    if (!offer)
        return fail_message("Bitte zuerst die Quelle anzeigen lassen.");
    store::log_info(*app.db, kLogArea, fmt::format("Lade {}", offer->url));
    // The flag is shared with the update download and stays true after a cancel, so it must be
    // cleared before this download starts.
    app.download_cancel = false;
    WindowEvents events(in.handle());
    auto emitter = update::new_progress_emitter(events, std::string(event::kToolProgress), id);
    auto checked = remember_checked_installer(
        app, id, tools::download_tool(id, *offer, downloads_folder(app), app.download_cancel, emitter, app.tool_sites));
    // A failure has already been logged by remember_checked_installer, so here it is only passed
    // on to the caller.
    return tools::write_json(TRY(std::move(checked)));
}

Result<Value> tool_find_download(CommandInputs& in) {
    App& app = in.app();
    const auto& id = in.arg<std::string>("id");
    auto folder = user_downloads_folder();
    if (!folder)
        return fail_message("Der Download-Ordner wurde nicht gefunden.");
    auto since = std::chrono::system_clock::now() - kBrowserDownloadAge;
    auto found = TRY(tools::find_browser_download(id, since, *folder));
    // Finding no matching file is a normal outcome and gives null. Only a search that itself
    // failed comes back as an error.
    if (!found)
        return Value(nullptr);
    auto checked =
        remember_checked_installer(app, id, tools::check_installer(id, *found, downloads_folder(app) / id, false));
    return tools::write_json(TRY(std::move(checked)));
}

Result<Value> tool_install(CommandInputs& in) {
    App& app = in.app();
    const auto& id = in.arg<std::string>("id");
    auto installer = app.checked_installers.with([&](auto& installers) -> std::optional<tools::CheckedInstaller> {
        auto found = installers.find(id);
        return found == installers.end() ? std::nullopt : std::optional(found->second);
    });
    if (!installer)
        return fail_message("Es ist kein geprüfter Installer vorhanden.");
    // The log row follows the start, so it is written only when the start succeeded.
    TRY(tools::start_checked_installer(*installer));
    store::log_info(*app.db, kLogArea, fmt::format("Installationsassistent für {} gestartet.", id));
    return Value(nullptr);
}

Result<Value> tool_open_page(CommandInputs& in) {
    const auto& id = in.arg<std::string>("id");
    // The page to open comes from the tool's own entry. The caller supplies just an id, and an
    // unknown one opens nothing.
    auto tool = tools::find_tool(id);
    if (!tool)
        return fail_message("Unbekanntes Programm.");
    TRY(system::shell_open(tool->page, "", std::nullopt));
    return Value(nullptr);
}

} // namespace

std::optional<fs::path> user_downloads_folder() {
    auto home = environment("HOME");
    if (!home)
        return std::nullopt;
    // The fallback applies when the configuration yields no path. A configured folder that does
    // not exist gives no result below, and ~/Downloads is not tried in its place.
    auto folder = configured_downloads(*home).value_or(fs::path(*home) / "Downloads");
    std::error_code ec;
    // With the error code a path that cannot be examined counts as no folder instead of throwing.
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    return folder;
}

Result<tools::CheckedInstaller> remember_checked_installer(App& app, std::string_view id,
                                                           Result<tools::CheckedInstaller> result) {
    // A failed check leaves the map as it was, so an installer kept from an earlier success under
    // this id stays there.
    if (!result) {
        store::log_error(*app.db, kLogArea, fmt::format("{}: {}", id, base::format_core_error(result.error())));
        return result;
    }
    app.checked_installers.with([&](auto& installers) { installers.insert_or_assign(std::string(id), *result); });
    // A missing signer does not count as a failure here: the installer is kept and the row says
    // "keine".
    store::log_info(*app.db, kLogArea, fmt::format("{} geprüft. Signatur: {}", id, result->signer.value_or("keine")));
    return result;
}

void add_tool_commands(CommandBodies& bodies) {
    bodies.set("list_tools", list_tools)
        .set("tool_offer", tool_offer)
        .set("tool_download", tool_download)
        .set("tool_find_download", tool_find_download)
        .set("tool_install", tool_install)
        .set("tool_open_page", tool_open_page);
}

} // namespace pelvaro::app
