/*
 * Serves the page's commands for profiles, share files, activation, sessions and game-start
 * prompts by calling the engine on the app's database and writing the results as JSON. Saving,
 * deleting and importing first look up the active session's profile and refuse to change it.
 * Activating, resolving an item, retrying a restore and resetting hand their outcome to
 * after_session_change, which tells the pages before it reports a failure. A game-start prompt
 * waits in the shared pending_prompt, where get_prompt reads it and answer_prompt takes it out.
 */
#include "app/commands/profile_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/files/file_dialogs.hpp"
#include "app/files/file_name.hpp"
#include "app/files/text_file.hpp"
#include "app/ipc/events.hpp"
#include "app/ports/main_window.hpp"
#include "app/state/app.hpp"
#include "app/windows/deactivation.hpp"
#include "app/windows/prompt_window.hpp"
#include "app/windows/tray_menu.hpp"
#include "core/engine/activation.hpp"
#include "core/engine/game_decision.hpp"
#include "core/engine/plan.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/resolve.hpp"
#include "core/engine/session_store.hpp"
#include "core/engine/share_file.hpp"
#include "core/store/log.hpp"

namespace pelvaro::app {

namespace {

using base::json::Value;
using base::json::write_json;

constexpr std::string_view kProfileArea = "Profil";
constexpr std::string_view kAutomationArea = "Automatik";
constexpr std::string_view kManyProfilesStem = "Pelvaro-Profile";
// The history page lists this many sessions at most.
constexpr std::int64_t kSessionListLimit = 100;

constexpr std::string_view kActiveNotEditable =
    "Das Profil ist gerade aktiv. Bitte zuerst deaktivieren, dann bearbeiten.";
constexpr std::string_view kActiveNotDeletable = "Das Profil ist gerade aktiv. Bitte zuerst deaktivieren.";
constexpr std::string_view kActiveNotReplaceable =
    "Das aktive Profil kann nicht ersetzt werden. Bitte zuerst deaktivieren.";

// Only the game-start prompt's own word counts as a game start; anything else was the user.
std::string_view session_trigger(std::string_view trigger) {
    // The match is exact: "game" gives "Spielstart", while "Game" or an empty text gives "Von
    // Hand".
    return trigger == "game" ? "Spielstart" : "Von Hand";
}

// None when no profile is active.
Result<std::optional<std::string>> active_profile_id(store::Database& db) {
    auto active = TRY(engine::active_session(db));
    if (!active)
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(active->profile_id));
}

// The pages reload what they show on "session-changed", also after a failure: part of it may
// have happened.
template <class T> Result<Value> after_session_change(AppHandle& handle, Result<T> outcome, bool tray) {
    send_session_changed(handle);
    // Activation and the full reset ask for the tray refresh; resolving an item and retrying a
    // restore do not.
    if (tray)
        refresh_tray(handle);
    if (!outcome)
        return base::fail(std::move(outcome).error());
    return write_json(*outcome);
}

// A missing key, or a value that is no text, reads as empty text.
std::string text_field(const Value& object, std::string_view key) {
    // find copes with a missing key and adds none, which matters because the object is const.
    auto it = object.find(std::string(key));
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// --- editing profiles ---------------------------------------------------------------------

Result<Value> list_profiles(CommandInputs& in) {
    return write_json(TRY(engine::load_profiles(*in.app().db)));
}

Result<Value> save_profile(CommandInputs& in) {
    auto& db = *in.app().db;
    const auto& profile = in.arg<engine::Profile>("profile");
    auto active = TRY(active_profile_id(db));
    // A profile with an empty id is never taken for the active one, so it passes this check while
    // another profile is active.
    if (active && !profile.id.empty() && profile.id == *active)
        return base::fail(base::message_error(kActiveNotEditable));
    // The log line and the answer use the profile the engine returns, not the one the page sent,
    // so the page sees what was stored.
    auto stored = TRY(engine::store_profile(db, profile, in.arg<bool>("consent")));
    store::log_info(db, kProfileArea, fmt::format("„{}“ gespeichert.", stored.name));
    return write_json(stored);
}

Result<Value> delete_profile(CommandInputs& in) {
    auto& db = *in.app().db;
    const auto& id = in.arg<std::string>("id");
    // With no active profile the optional is empty and equals no id, so the deletion goes on.
    if (TRY(active_profile_id(db)) == id)
        return base::fail(base::message_error(kActiveNotDeletable));
    // Loaded before the removal because the log line needs the name afterwards; if loading fails,
    // nothing is removed.
    auto profile = TRY(engine::get_profile(db, id));
    TRY(engine::remove_profile(db, id));
    store::log_info(db, kProfileArea, fmt::format("„{}“ gelöscht.", profile.name));
    return Value(nullptr);
}

Result<Value> duplicate_profile(CommandInputs& in) {
    return write_json(TRY(engine::copy_profile(*in.app().db, in.arg<std::string>("id"))));
}

// The editor's unsaved state, so it can show which state a consent given now would cover.
Result<Value> profile_fingerprint(CommandInputs& in) {
    return Value(engine::compute_fingerprint(in.arg<engine::Profile>("profile")));
}

// --- share files ----------------------------------------------------------------------------

Result<Value> export_profiles(CommandInputs& in) {
    auto& db = *in.app().db;
    const auto& ids = in.arg<std::vector<std::string>>("ids");
    std::vector<engine::Profile> chosen;
    // The file follows the order of the stored profiles, not that of the ids. Ids without a
    // profile are skipped and repeated ones count once: with A, B, C stored, the ids C, A, C give
    // A, C.
    for (auto& profile : TRY(engine::load_profiles(db)))
        if (std::ranges::find(ids, profile.id) != ids.end())
            chosen.push_back(std::move(profile));
    // An empty choice fails here, before any dialog opens.
    auto text = TRY(engine::write_share_file(chosen, in.arg<bool>("withLook")));
    // chosen has exactly one entry or several here. One profile lends the file its name, cleaned
    // for use as a file name; several share the fixed stem, as in "Pelvaro-Profile" plus the
    // extension.
    const std::string stem =
        chosen.size() == 1 ? sanitize_file_name(chosen.front().name) : std::string(kManyProfilesStem);
    const std::string default_name = fmt::format("{}.{}", stem, engine::kShareFileExtension);
    // False is no error: the page gets it as the answer, and no export is logged.
    if (!TRY(
            pick_save_file(in.handle(), default_name, engine::kShareFileFilterName, engine::kShareFileExtension, text)))
        return Value(false);
    store::log_info(db, kProfileArea, fmt::format("{} Profil(e) exportiert.", chosen.size()));
    return Value(true);
}

// Stores nothing: the page shows the previews and hands the text back with one choice each.
Result<Value> open_import(CommandInputs& in) {
    auto path = pick_open_file(in.handle(), engine::kShareFileFilterName, engine::kShareFileExtension);
    // No chosen file is an ordinary end, answered with null instead of an error.
    if (!path)
        return Value(nullptr);
    engine::ImportReview review;
    // The text itself goes into the review because import_profiles takes content, not a path; the
    // file is not read a second time. The size limit applies to this read.
    review.content = TRY(read_text_file(*path, engine::kShareFileMaxBytes));
    review.previews = TRY(engine::preview_share_file(*in.app().db, review.content));
    return write_json(review);
}

Result<Value> import_profiles(CommandInputs& in) {
    auto& db = *in.app().db;
    const auto& content = in.arg<std::string>("content");
    const auto& choices = in.arg<std::vector<engine::Conflict>>("choices");
    auto active = TRY(active_profile_id(db));
    // Worked out again from the text handed back, since the page sends only content and choices.
    // Choice i belongs to preview i.
    auto previews = TRY(engine::preview_share_file(db, content));
    // Checked before anything is stored; a missing choice is the import's own refusal.
    if (active) {
        // The bound is the shorter list, so neither is read past its end: 2 choices for 3 previews
        // check indexes 0 and 1. A single replacement of the active profile refuses the whole
        // import.
        for (std::size_t i = 0; i < std::min(choices.size(), previews.size()); ++i)
            if (choices[i] == engine::Conflict::replace && previews[i].existing == *active)
                return base::fail(base::message_error(kActiveNotReplaceable));
    }
    auto imported = TRY(engine::import_share_file(db, content, choices));
    store::log_info(db, kProfileArea, fmt::format("{} Profil(e) importiert.", imported.size()));
    return write_json(imported);
}

// --- plan and activation --------------------------------------------------------------------

Result<Value> plan_profile(CommandInputs& in) {
    auto& app = in.app();
    // The plan is built from the stored profile, so unsaved edits in the editor have no part in
    // it.
    auto profile = TRY(engine::get_profile(*app.db, in.arg<std::string>("id")));
    return write_json(TRY(engine::build_plan(*app.engine, *app.db, profile)));
}

Result<Value> activate_profile(CommandInputs& in) {
    auto& app = in.app();
    // The outcome is not unwrapped with TRY: a failure must still pass through
    // after_session_change, or the pages would keep showing the old state.
    auto report = engine::run_activation(
        *app.engine, *app.db, in.arg<std::string>("id"), in.arg<std::string>("fingerprint"),
        in.arg<std::vector<std::string>>("selected"), session_trigger(in.arg<std::string>("trigger")));
    return after_session_change(in.handle(), std::move(report), true);
}

// Sends "session-changed" and refreshes the tray itself, and only when a profile was active.
Result<Value> deactivate_profile(CommandInputs& in) {
    return write_json(TRY(deactivate_active_profile(in.handle(), in.app())));
}

// --- sessions -------------------------------------------------------------------------------

Result<Value> list_sessions(CommandInputs& in) {
    return write_json(TRY(engine::recent_sessions(*in.app().db, kSessionListLimit)));
}

Result<Value> active_report(CommandInputs& in) {
    auto& db = *in.app().db;
    // No active session is answered with null, which the page can tell apart from a failed read.
    auto active = TRY(engine::active_session(db));
    if (!active)
        return Value(nullptr);
    return write_json(TRY(engine::load_session_report(db, active->id)));
}

// Takes the session's id from the page, so it also serves sessions that are no longer active.
Result<Value> session_report(CommandInputs& in) {
    return write_json(TRY(engine::load_session_report(*in.app().db, in.arg<std::string>("id"))));
}

Result<Value> resolve_item(CommandInputs& in) {
    auto& app = in.app();
    // An item is named by a number, unlike profiles and sessions, whose ids arrive as text.
    auto report = engine::resolve_session_item(*app.engine, *app.db, in.arg<std::int64_t>("id"), in.arg<bool>("force"));
    return after_session_change(in.handle(), std::move(report), false);
}

Result<Value> retry_restore(CommandInputs& in) {
    auto& app = in.app();
    // Kept as a Result for the same reason as in activate_profile: a failed restore must be
    // announced too.
    auto report = restore_session_locked(*app.engine, app, in.arg<std::string>("sessionId"));
    return after_session_change(in.handle(), std::move(report), false);
}

Result<Value> list_origins(CommandInputs& in) {
    Value items = Value::array();
    // Groups for which origin_to_item gives nothing are left out, so the list can be shorter than
    // the collected origins.
    for (const auto& group : TRY(engine::collect_origins(*in.app().db)))
        if (auto item = engine::origin_to_item(group))
            items.push_back(write_json(*item));
    return items;
}

Result<Value> reset_all(CommandInputs& in) {
    auto& app = in.app();
    // The page's "overwrite" list goes to the engine as it is; an empty list is passed on too and
    // is not refused here.
    auto lines = engine::reset_to_origins(*app.engine, *app.db, in.arg<std::vector<std::string>>("overwrite"));
    return after_session_change(in.handle(), std::move(lines), true);
}

// --- game-start prompts ---------------------------------------------------------------------

Result<Value> get_prompt(CommandInputs& in) {
    // Only reads the prompt, so it stays pending for answer_prompt.
    auto pending = in.app().pending_prompt.get();
    return pending ? std::move(*pending) : Value(nullptr);
}

// The prompt is taken before anything else: a second answer finds nothing, and a failed mute
// does not bring it back.
Result<Value> answer_prompt(CommandInputs& in) {
    auto& app = in.app();
    auto pending = app.pending_prompt.take();
    // Closed even when no prompt is pending, so a window left over from an answered prompt goes
    // away as well.
    close_prompt_window(in.handle());
    if (!pending)
        return Value(nullptr);
    const std::string exe = text_field(*pending, "exe");
    const std::string profile_id = text_field(*pending, "profileId");
    const auto& answer = in.arg<std::string>("answer");
    // Only "never" and "activate" lead to an action. Another answer just dismisses the prompt,
    // which is already taken and its window closed.
    if (answer == "never") {
        // The mute covers this pair of program and profile. If storing it fails, the command ends
        // here and nothing is logged.
        TRY(engine::mute_prompt(*app.db, exe, profile_id));
        store::log_info(*app.db, kAutomationArea, fmt::format("Für {} wird nicht mehr gefragt.", exe));
    } else if (answer == "activate") {
        // The main window answers with the activation dialog of that profile.
        show_main_window(in.handle());
        // No session starts in this body; the page is only pointed to the profile, and activation
        // is a command of its own.
        send_review_profile(in.handle(), profile_id);
    }
    return Value(nullptr);
}

Result<Value> muted_games(CommandInputs& in) {
    Value pairs = Value::array();
    // Each entry is a two-element array, program first and profile id second, so the page must
    // read it by position.
    for (const auto& [exe, profile_id] : TRY(engine::list_muted_prompts(*in.app().db)))
        pairs.push_back(Value::array({exe, profile_id}));
    return pairs;
}

// Works by profile alone, while answer_prompt mutes a program and profile together.
Result<Value> unmute(CommandInputs& in) {
    return Value(TRY(engine::unmute_profile_prompts(*in.app().db, in.arg<std::string>("profileId"))));
}

} // namespace

void add_profile_commands(CommandBodies& bodies) {
    // The strings are the names the commands are called by; a body can be renamed freely, but a
    // changed string breaks its callers.
    bodies.set("list_profiles", list_profiles)
        .set("save_profile", save_profile)
        .set("delete_profile", delete_profile)
        .set("duplicate_profile", duplicate_profile)
        .set("profile_fingerprint", profile_fingerprint)
        .set("export_profiles", export_profiles)
        .set("open_import", open_import)
        .set("import_profiles", import_profiles)
        .set("plan_profile", plan_profile)
        .set("activate_profile", activate_profile)
        .set("deactivate_profile", deactivate_profile)
        .set("list_sessions", list_sessions)
        .set("active_report", active_report)
        .set("session_report", session_report)
        .set("resolve_item", resolve_item)
        .set("retry_restore", retry_restore)
        .set("list_origins", list_origins)
        .set("reset_all", reset_all)
        .set("get_prompt", get_prompt)
        .set("answer_prompt", answer_prompt)
        .set("muted_games", muted_games)
        .set("unmute", unmute);
}

} // namespace pelvaro::app
