#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/ipc/dispatcher.hpp"
#include "app/ports/app_handle.hpp"
#include "app/state/app.hpp"
#include "core/store/database.hpp"
#include "core/update/manifest.hpp"

namespace pelvaro::app {

inline constexpr std::string_view kUpdateArea = "Update";

// What the update commands take from the build: the key that proves the server's manifests and the
// database schema this version writes. Tests bring their own server's key, and a higher schema to
// see a release that needs an older database.
struct UpdateBuild {
    std::string public_key = std::string(update::builtin_public_key());
    std::int64_t database_schema = store::CURRENT_SCHEMA_VERSION;

    // Without a key the build takes no updates and does not look for any.
    bool has_key() const { return !public_key.empty(); }
};

// The answer of check_update in a build without an update key, as the updates page says it.
inline constexpr std::string_view kNoUpdateKeyText =
    "Diese Version wurde ohne Update-Schlüssel gebaut und kann keine Updates annehmen.";

// The bodies of the commands for updates and the health report of a new version.
void add_update_commands(CommandBodies& bodies, UpdateBuild build = {});

// The release of the cached manifest of the configured channel with exactly this version text.
Result<update::Release> offered_release(App& app, std::string_view version);

// The background check: the check with its log row, a notification for a new offer the user
// wants to hear of, and "update-info" to every window. It has no caller, so a failure ends it
// quietly after the log row; in a build without a key it ends at once and logs nothing.
void update_check_thread(AppHandle& handle, const UpdateBuild& build = {});

// Starts update_check_thread on a thread of its own and leaves it running.
void start_update_check_thread(AppHandle& handle);

} // namespace pelvaro::app
