/*
 * Holds the contract between the pages and the program as a table built at compile time.
 * find_command turns a call's name into an index, and that index selects both the table entry and
 * the body in CommandBodies. The entry then tells whether the application state is fetched and
 * which JSON arguments are read, in what order. Static asserts stop the build on a duplicate name
 * or an unexpected number of entries.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace pelvaro::app {

// The JSON types a command argument can have.
enum class ArgType {
    // A new type also needs an alternative in ArgValue and a case in read_value; without the case
    // its calls are refused as having an unknown argument type.
    text,
    boolean,
    number,        // any JSON number, as a 64-bit float
    u32,           // an integer from 0 to 4294967295
    i64,           // a signed 64-bit integer; no fraction
    text_list,     // an array of strings
    conflict_list, // an array of "skip", "replace", "copy"
    theme,
    settings,
    profile,
    // The one type that read_argument accepts when its key is absent.
    optional_text, // a string; null or a missing key mean none
};

// The key is matched exactly as written, so "deleteData" and "deletedata" differ. Bodies fetch the
// value by the same key, so a renamed key must change in the page, the table and the body
// together.
struct ArgDef {
    std::string_view key;
    ArgType type = ArgType::text;
};

// What besides its JSON arguments a command takes: the application state, the app handle.
enum Inputs : std::uint8_t {
    // The values are single bits so that they combine: kApp | kHandle is 3, and takes_app tests 3
    // & 1.
    kNoInputs = 0,
    // A command with this bit is refused while the handle has no state to give. One without it
    // runs even then, but its body must not call app().
    kApp = 1,
    // CommandInputs holds the handle whether or not this bit is set; only kApp changes what
    // run_command fetches.
    kHandle = 2,
};

// Set by the widest entry, bench_start, which takes five arguments. A wider command needs this
// raised first.
inline constexpr std::size_t kMaxArgs = 5;

// The strings are views, so they must point to text that lives as long as the program, as the
// literals in the table do. The fixed array keeps the type usable in constant expressions.
struct CommandDef {
    std::string_view name;
    std::uint8_t inputs = kNoInputs;
    std::array<ArgDef, kMaxArgs> arg_slots{};
    // Slots from this index on are empty and look like text arguments without a key, so read them
    // through args(). set_measure has the keys "id" and "on", which makes the count 2 and leaves
    // slots 2 to 4 unused.
    std::size_t arg_count = 0;

    constexpr bool takes_app() const { return (inputs & kApp) != 0; }
    constexpr bool takes_handle() const { return (inputs & kHandle) != 0; }
    // The JSON arguments, read in this order.
    constexpr std::span<const ArgDef> args() const { return {arg_slots.data(), arg_count}; }
};

namespace command_table_detail {

// consteval forces each call to be worked out during the build. That is what turns a write past
// the last slot into a compile error, since the array's operator[] need not check its index at run
// time.
consteval CommandDef command(std::string_view name, std::uint8_t inputs, std::initializer_list<ArgDef> args = {}) {
    CommandDef def{name, inputs, {}, 0};
    for (const ArgDef& arg : args)
        def.arg_slots[def.arg_count++] = arg; // more than kMaxArgs fails the build here
    return def;
}

using enum ArgType;
inline constexpr std::uint8_t kBoth = kApp | kHandle;

} // namespace command_table_detail

// Every command the pages can call, with its argument keys and types in order.
inline constexpr auto kCommandTable = [] {
    using namespace command_table_detail;
    // The array takes its size from the entries. Their order carries no meaning for the bodies,
    // because CommandBodies::set looks up each index by name, so an entry can be moved without
    // touching them.
    return std::array{
        command("app_info", kApp),
        command("app_ready", kApp),
        command("quit_app", kHandle),
        command("get_settings", kApp),
        command("save_settings", kBoth, {{"value", settings}}),
        command("get_autostart", kHandle),
        command("set_autostart", kBoth, {{"on", boolean}}),
        command("list_themes", kApp),
        command("save_theme", kApp, {{"theme", theme}}),
        command("delete_theme", kApp, {{"id", text}}),
        command("export_theme", kHandle, {{"theme", theme}}),
        command("import_theme", kBoth),
        command("list_log", kApp, {{"level", optional_text}, {"search", text}}),
        command("clear_log", kApp),
        command("export_log", kBoth),
        command("list_backups", kApp),
        command("create_backup", kBoth, {{"external", boolean}}),
        command("restore_backup", kBoth, {{"name", optional_text}}),
        command("open_data_dir", kApp),
        command("open_licenses", kHandle),
        command("uninstall", kBoth, {{"deleteData", boolean}}),
        command("snapshot", kApp),
        command("list_processes", kApp),
        command("close_program", kApp, {{"exe", text}}),
        command("pick_program", kBoth),
        command("list_autostart", kApp),
        command("list_measures", kApp),
        command("set_measure", kApp, {{"id", text}, {"on", boolean}}),
        command("list_profiles", kApp),
        command("save_profile", kApp, {{"profile", profile}, {"consent", boolean}}),
        command("duplicate_profile", kApp, {{"id", text}}),
        command("delete_profile", kApp, {{"id", text}}),
        command("profile_fingerprint", kNoInputs, {{"profile", profile}}),
        command("export_profiles", kBoth, {{"ids", text_list}, {"withLook", boolean}}),
        command("open_import", kBoth),
        command("import_profiles", kApp, {{"content", text}, {"choices", conflict_list}}),
        command("plan_profile", kApp, {{"id", text}}),
        command("activate_profile", kBoth,
                {{"id", text}, {"fingerprint", text}, {"selected", text_list}, {"trigger", text}}),
        command("deactivate_profile", kBoth),
        command("active_report", kApp),
        command("retry_restore", kBoth, {{"sessionId", text}}),
        command("resolve_item", kBoth, {{"id", i64}, {"force", boolean}}),
        command("list_sessions", kApp),
        command("session_report", kApp, {{"id", text}}),
        command("list_origins", kApp),
        command("reset_all", kBoth, {{"overwrite", text_list}}),
        command("get_prompt", kApp),
        command("answer_prompt", kBoth, {{"answer", text}}),
        command("muted_games", kApp),
        command("unmute", kApp, {{"profileId", text}}),
        command("list_benchmarks", kApp),
        command("benchmark_chart", kApp, {{"id", text}}),
        command("bench_start", kHandle,
                {{"exe", text}, {"game", text}, {"source", text}, {"seconds", u32}, {"delay", u32}}),
        command("bench_status", kApp),
        command("bench_stop", kApp, {{"discard", boolean}}),
        command("update_benchmark", kApp,
                {{"id", text}, {"name", text}, {"notes", text}, {"profileId", optional_text}}),
        command("delete_benchmark", kApp, {{"id", text}}),
        command("import_benchmark", kBoth),
        command("export_usage", kBoth, {{"id", text}}),
        command("get_update_info", kApp),
        command("check_update", kApp),
        command("snooze_update", kApp),
        command("check_compatibility", kApp, {{"version", text}}),
        command("install_version", kBoth, {{"version", text}, {"acceptOldDatabase", boolean}}),
        command("list_tools", kApp),
        command("tool_offer", kApp, {{"id", text}}),
        command("tool_download", kBoth, {{"id", text}}),
        command("cancel_download", kApp),
        command("tool_find_download", kBoth, {{"id", text}}),
        command("tool_install", kApp, {{"id", text}}),
        command("tool_open_page", kNoInputs, {{"id", text}}),
        command("overlay_data", kApp),
        command("overlay_size", kBoth, {{"width", number}, {"height", number}}),
        command("list_monitors", kHandle),
        command("hotkey_errors", kApp),
        command("pause_hotkeys", kHandle, {{"pause", boolean}}),
    };
}();

// Also sizes the array in CommandBodies, so each table index has a slot there, filled or not.
inline constexpr std::size_t kCommandCount = kCommandTable.size();
// Adding or removing an entry fails the build until this number is changed with it, which catches
// a line lost or gained by accident.
static_assert(kCommandCount == 76);
static_assert(
    [] {
        // Compares each pair once, with j starting after i: 76 names make 76 * 75 / 2 = 2850
        // comparisons, all during the build. With a duplicate, find_command would return the first
        // entry and the second could never be reached.
        for (std::size_t i = 0; i < kCommandCount; ++i)
            for (std::size_t j = i + 1; j < kCommandCount; ++j)
                if (kCommandTable[i].name == kCommandTable[j].name)
                    return false;
        return true;
    }(),
    "a command name is listed twice");

// The index of the command of exactly this name (case and blanks count); none for any other.
// Compares lengths before bytes and allocates nothing, as it runs on the main thread per call.
constexpr std::optional<std::size_t> find_command(std::string_view name) {
    // A plain scan from the front; the index it returns is valid for both kCommandTable and
    // CommandBodies::at.
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const std::string_view candidate = kCommandTable[i].name;
        if (candidate.size() == name.size() && candidate == name)
            return i;
    }
    // On this result dispatch_command leaves the call unmoved, so that handle_ipc_call can still
    // use its responder and name for the refusal.
    return std::nullopt;
}

} // namespace pelvaro::app
