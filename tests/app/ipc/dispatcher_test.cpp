/*
 * Sends named commands with JSON arguments through the real dispatcher and compares what comes
 * back, down to the wording of the refusals. The fixture's `call` hands over a responder tied to
 * an `AnswerBox` and waits until the dispatcher has let go of it, so a test sees the single final
 * answer. Where a test is about argument reading, a `Probe` replaces the command's real body,
 * echoes what it was handed and counts its runs, which shows whether a bad call was stopped in
 * time. The last tests leave the fixture out, to look at calls made before the App exists and at
 * `CallAnswer` alone.
 */
#include "app/compose/command_bodies.hpp"
#include "app/ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

#include "app/state/start_error.hpp"
#include "core/engine/profile_store.hpp"
#include "core/store/settings.hpp"
#include "tests/app/ipc/ipc_fixture.hpp"

namespace pelvaro::app {
namespace {

using test::Answer;
using test::Gate;
using test::IpcTest;
using test::Value;

// Keeps the arguments of a case as raw JSON text, because the spelling matters to the reader under
// test: `1.0` has to arrive as a floating point number and `9223372036854775808` as an integer too
// large for i64.
Value parse(std::string_view text) {
    return test::must(base::json::parse(text));
}

// The commands as the pages know them.
const std::vector<std::string> kCommandNames{
    "app_info",          "app_ready",        "quit_app",
    "get_settings",      "save_settings",    "get_autostart",
    "set_autostart",     "list_themes",      "save_theme",
    "delete_theme",      "export_theme",     "import_theme",
    "list_log",          "clear_log",        "export_log",
    "list_backups",      "create_backup",    "restore_backup",
    "open_data_dir",     "open_licenses",    "uninstall",
    "snapshot",          "list_processes",   "close_program",
    "pick_program",      "list_autostart",   "list_measures",
    "set_measure",       "list_profiles",    "save_profile",
    "duplicate_profile", "delete_profile",   "profile_fingerprint",
    "export_profiles",   "open_import",      "import_profiles",
    "plan_profile",      "activate_profile", "deactivate_profile",
    "active_report",     "retry_restore",    "resolve_item",
    "list_sessions",     "session_report",   "list_origins",
    "reset_all",         "get_prompt",       "answer_prompt",
    "muted_games",       "unmute",           "list_benchmarks",
    "benchmark_chart",   "bench_start",      "bench_status",
    "bench_stop",        "update_benchmark", "delete_benchmark",
    "import_benchmark",  "export_usage",     "get_update_info",
    "check_update",      "snooze_update",    "check_compatibility",
    "install_version",   "list_tools",       "tool_offer",
    "tool_download",     "cancel_download",  "tool_find_download",
    "tool_install",      "tool_open_page",   "overlay_data",
    "overlay_size",      "list_monitors",    "hotkey_errors",
    "pause_hotkeys",
};

// The commands whose bodies this version has.
const std::set<std::string> kWithBody{
    "get_settings",        "list_themes",     "save_theme",         "clear_log",     "list_profiles", "list_sessions",
    "cancel_download",     "quit_app",        "overlay_data",       "overlay_size",  "list_monitors", "pause_hotkeys",
    "hotkey_errors",       "save_settings",   "export_theme",       "import_theme",  "delete_theme",  "list_log",
    "export_log",          "list_backups",    "open_data_dir",      "open_licenses", "app_info",      "get_autostart",
    "set_autostart",       "snapshot",        "list_processes",     "close_program", "pick_program",  "list_autostart",
    "list_measures",       "get_update_info", "snooze_update",      "app_ready",     "list_tools",    "save_profile",
    "profile_fingerprint", "open_import",     "deactivate_profile", "active_report", "list_origins",  "reset_all",
    "get_prompt",          "answer_prompt",   "muted_games",        "unmute",        "bench_status",  "bench_stop",
};

// Commands with a body that refuses the sample arguments here (no data folder on disk, no
// uninstaller, no switched measure, no analysis program, profile or session "x"): they answer with
// their own text.
const std::set<std::string> kRefusesSamples{
    "create_backup",       "restore_backup",  "uninstall",         "set_measure",    "check_update",
    "check_compatibility", "install_version", "tool_offer",        "tool_download",  "tool_find_download",
    "tool_install",        "tool_open_page",  "duplicate_profile", "delete_profile", "export_profiles",
    "import_profiles",     "plan_profile",    "activate_profile",  "retry_restore",  "resolve_item",
    "session_report",      "bench_start",
};

// The commands of stored benchmarks: these three answer the samples, the others refuse an id "x".
const std::set<std::string> kBenchmarkStoreWithBody{"list_benchmarks", "delete_benchmark", "import_benchmark"};
// The test treats these like `kRefusesSamples`: the answer may say anything but
// `kNotInThisVersion`.
const std::set<std::string> kBenchmarkStoreRefuses{"update_benchmark", "benchmark_chart", "export_usage"};

// Builds a theme with every key of `kThemeColorKeys` filled, so a colour added to that list is
// covered without a change here. The keys are copied into strings because JSON objects own their
// keys.
Value theme_json(std::string_view name) {
    Value colors = Value::object();
    for (auto key : store::kThemeColorKeys)
        colors[std::string(key)] = "#112233";
    return Value{{"name", name}, {"colors", colors}};
}

// A readable value of each argument type.
Value sample(ArgType type) {
    // There is no default branch, so a compiler that checks switches over enums can point here
    // when an `ArgType` is added. Until it gets a case, a new type falls through to null.
    switch (type) {
    case ArgType::text:
    case ArgType::optional_text:
        return "x";
    case ArgType::boolean:
        return false;
    case ArgType::number:
        // The fraction makes sure the argument is really read as a double; a reader for whole
        // numbers would refuse 1.5.
        return 1.5;
    case ArgType::u32:
        return 10u;
    case ArgType::i64:
        // Negative on purpose: this value passes as i64 but would be refused as u32.
        return -3;
    case ArgType::text_list:
    case ArgType::conflict_list:
        // An empty list fits both list types, since there is no element whose type or word could
        // be wrong.
        return Value::array();
    case ArgType::theme:
        return theme_json("Probe");
    case ArgType::settings:
        // Goes through the store's own writer, so the sample keeps the shape of the settings when
        // fields are added.
        return store::write_json(store::default_settings());
    case ArgType::profile:
        return engine::write_json(engine::new_default_profile("Probe", "", "bolt", "#8B5CF6", "custom"));
    }
    return nullptr;
}

// Builds the arguments from the command's own table entry, so a new argument is filled in without
// touching the test. The name must be in the table: the result of `find_command` is dereferenced
// without a check. A command without arguments gets an empty object.
Value valid_arguments(std::string_view command) {
    Value args = Value::object();
    for (const ArgDef& arg : kCommandTable.at(*find_command(command)).args())
        args[std::string(arg.key)] = sample(arg.type);
    return args;
}

// Sorts each command by the set that holds it: those with a body must resolve, those refusing the
// samples must answer with some text of their own, and a name in none of the sets must answer
// exactly `kNotInThisVersion`. A command that gains a body therefore has to be entered in one of
// the sets, or this test fails.
TEST_F(IpcTest, EveryCommandRunsItsBodyOrSaysItIsNotInThisVersion) {
    // Counted on the vector, because the comparison at the end works on sets and a name listed
    // twice would vanish there.
    ASSERT_EQ(kCommandNames.size(), 76u);
    for (const auto& name : kCommandNames) {
        // All calls run one after another on the same App, so a body sees what earlier ones left
        // behind. `quit_app` comes third, and the commands after it must still be answered.
        Answer answer = call(name, valid_arguments(name));
        if (kWithBody.contains(name) || kBenchmarkStoreWithBody.contains(name))
            EXPECT_TRUE(answer.resolved) << name << ": " << answer.text();
        else if (kRefusesSamples.contains(name) || kBenchmarkStoreRefuses.contains(name))
            EXPECT_NE(answer.text(), kNotInThisVersion) << name;
        else
            EXPECT_EQ(answer.text(), kNotInThisVersion) << name;
    }
    // The table holds these and nothing else.
    std::set<std::string> listed;
    // Comparing whole sets catches both directions: a table entry missing from the list above and
    // a listed name the table does not have.
    for (const CommandDef& def : kCommandTable)
        listed.emplace(def.name);
    EXPECT_EQ(listed, std::set<std::string>(kCommandNames.begin(), kCommandNames.end()));
}

// Calls `dispatch_command` directly for the first look, because `handle_ipc_call` gives the test
// neither the `Dispatch` result nor the call object back.
TEST_F(IpcTest, OnlyTheExactNameFindsACommand) {
    struct Case {
        std::string name;
        bool found;
    };
    // The entry with the zero byte passes its length, 9, explicitly. Built from the literal alone,
    // the string would end before that byte and be the valid name `quit_app`.
    const std::vector<Case> cases{
        {"quit_app", true},
        {"Quit_app", false},
        {"QUIT_APP", false},
        {"quit_app ", false},
        {" quit_app", false},
        {"quit", false},
        {"quit_appx", false},
        {"", false},
        {std::string("quit_app\0", 9), false},
        {"quit-app", false},
        {"plugin:window|close", false},
    };
    for (const auto& c : cases) {
        auto box = std::make_shared<test::AnswerBox>();
        IpcCall ipc = test::make_call(c.name, Value::object(), box);
        // The built-in bodies are used here, so the one matching name really asks the shell to
        // quit; the last check of the test relies on that.
        Dispatch dispatched = dispatch_command(ipc, shell.handle, builtin_command_bodies());
        if (c.found) {
            EXPECT_EQ(dispatched, Dispatch::handled) << c.name;
            // `ipc` is still alive at this point, so `wait()` can return before its deadline only
            // if the dispatcher took the responder out of the call and destroyed it.
            EXPECT_TRUE(box->wait().resolved);
        } else {
            // Left to the shell, untouched.
            EXPECT_EQ(dispatched, Dispatch::not_handled) << c.name;
            // The responder has to stay in the call, or whoever handles the name next would have
            // nothing to answer with.
            EXPECT_NE(ipc.responder, nullptr) << c.name;
            EXPECT_FALSE(box->answered()) << c.name;
            ipc.responder.reset();
            // Sent again as a fresh call with its own box, this time through `handle_ipc_call`,
            // which must turn the unhandled name into a refusal quoting it unchanged, odd spaces
            // and zero byte included.
            EXPECT_EQ(call(c.name).text(), fmt::format("Command {} not found", c.name));
        }
    }
    // Exactly one exit code for the whole list shows that none of the near misses reached the body
    // of `quit_app`.
    EXPECT_EQ(shell.loop.exit_codes, std::vector<int>{kExitNormal});
}

// Echoes what the body was handed, key by key, and counts its runs.
struct Probe {
    // Shared with the body rather than referenced, so the body may be copied or outlive the probe
    // and still count in the same place. Atomic because a body may run on a thread other than the
    // test's.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

    // Finds the arguments through the command table, so one probe serves any command. The name is
    // copied into the body, since the view passed in need not live until the call.
    CommandBody body(std::string_view command) const {
        return [runs = runs, command = std::string(command)](CommandInputs& in) -> Result<Value> {
            // Counted before any argument is read, so a run that then fails on an argument still
            // shows up.
            ++*runs;
            Value seen = Value::object();
            for (const ArgDef& arg : kCommandTable.at(*find_command(command)).args())
                seen[std::string(arg.key)] = echo(in, arg);
            return seen;
        };
    }

    // Reads the argument as the C++ type that belongs to its `ArgType` and turns it back into
    // JSON. Simple values come back whole, while records and conflict lists are reduced to one
    // telling part, which keeps the expected texts short.
    static Value echo(CommandInputs& in, const ArgDef& arg) {
        using base::json::write_json;
        switch (arg.type) {
        case ArgType::text:
            return in.arg<std::string>(arg.key);
        case ArgType::boolean:
            return in.arg<bool>(arg.key);
        case ArgType::number:
            return in.arg<double>(arg.key);
        case ArgType::u32:
            return write_json(in.arg<std::uint32_t>(arg.key));
        case ArgType::i64:
            return write_json(in.arg<std::int64_t>(arg.key));
        case ArgType::text_list:
            return write_json(in.arg<std::vector<std::string>>(arg.key));
        case ArgType::conflict_list:
            // Gives back the number of choices, not the words: `["skip","copy","replace"]` is
            // echoed as 3.
            return in.arg<std::vector<engine::Conflict>>(arg.key).size();
        case ArgType::theme:
            return in.arg<store::Theme>(arg.key).name;
        case ArgType::settings:
            return in.arg<store::Settings>(arg.key).theme;
        case ArgType::profile:
            return in.arg<engine::Profile>(arg.key).name;
        case ArgType::optional_text:
            // An empty optional becomes null, so the key shows up in the echo even when the call
            // left it out: `{}` for `restore_backup` comes back as `{"name":null}`.
            return write_json(in.arg<std::optional<std::string>>(arg.key));
        }
        return nullptr;
    }
};

// Each case gives raw arguments and the exact text expected back. A refusal names the argument,
// the command and what was wrong; a call that passes yields the probe's echo, in which keys the
// command does not know are gone.
TEST_F(IpcTest, ArgumentsAreReadByKeyAndTypeAndAnErrorStopsTheCallBeforeItsBody) {
    struct Case {
        std::string command;
        std::string arguments;
        std::string answer; // the echo of the arguments, or the refusal
        bool runs;
    };
    // The numeric cases sit on the edges of their types. For u32, 4294967295 passes and 4294967296
    // is refused; for i64, -9223372036854775808 passes and 9223372036854775808, one above the
    // maximum, does not. A whole number is accepted where f64 is expected, so 320 is echoed as
    // `320.0`, but `1.0` is refused for u32 even though its value would fit.
    const std::vector<Case> cases{
        {"activate_profile", R"({"id":"p","fingerprint":"f","selected":["a"]})",
         "invalid args `trigger` for command `activate_profile`: command activate_profile missing required key "
         "trigger",
         false},
        // The first input that cannot be read is the one reported.
        {"activate_profile", R"({"id":5,"fingerprint":"f","selected":[]})",
         "invalid args `id` for command `activate_profile`: invalid type: integer `5`, expected a string", false},
        {"activate_profile", R"({"id":"p","fingerprint":"f","selected":["a",1],"trigger":"manual"})",
         "invalid args `selected` for command `activate_profile`: [1]: invalid type: integer `1`, expected a string",
         false},
        {"activate_profile", R"({"id":"p","fingerprint":"f","selected":["a","b"],"trigger":"manual"})",
         R"({"id":"p","fingerprint":"f","selected":["a","b"],"trigger":"manual"})", true},
        {"list_log", R"({"search":""})", R"({"level":null,"search":""})", true},
        {"list_log", R"({"level":null,"search":"x"})", R"({"level":null,"search":"x"})", true},
        {"list_log", R"({"level":"warn","search":""})", R"({"level":"warn","search":""})", true},
        {"list_log", R"({"level":"warn"})",
         "invalid args `search` for command `list_log`: command list_log missing required key search", false},
        {"list_log", R"({"level":3,"search":""})",
         "invalid args `level` for command `list_log`: invalid type: integer `3`, expected a string", false},
        {"restore_backup", R"({"name":null})", R"({"name":null})", true},
        {"restore_backup", R"({})", R"({"name":null})", true},
        // A misspelled optional key is ignored like any other extra key.
        {"update_benchmark", R"({"id":"b","name":"n","notes":"","profileID":"p","extra":[1]})",
         R"({"id":"b","name":"n","notes":"","profileId":null})", true},
        {"bench_start", R"({"exe":"a.exe","game":"A","source":"rtss","seconds":-1,"delay":0})",
         "invalid args `seconds` for command `bench_start`: invalid value: integer `-1`, expected u32", false},
        {"bench_start", R"({"exe":"a.exe","game":"A","source":"rtss","seconds":4294967296,"delay":0})",
         "invalid args `seconds` for command `bench_start`: invalid value: integer `4294967296`, expected u32", false},
        {"bench_start", R"({"exe":"a.exe","game":"A","source":"rtss","seconds":60,"delay":1.0})",
         "invalid args `delay` for command `bench_start`: invalid type: floating point `1.0`, expected u32", false},
        {"bench_start", R"({"exe":"a.exe","game":"A","source":"rtss","seconds":4294967295,"delay":0})",
         R"({"exe":"a.exe","game":"A","source":"rtss","seconds":4294967295,"delay":0})", true},
        {"resolve_item", R"({"id":3.5,"force":true})",
         "invalid args `id` for command `resolve_item`: invalid type: floating point `3.5`, expected i64", false},
        {"resolve_item", R"({"id":9223372036854775808,"force":true})",
         "invalid args `id` for command `resolve_item`: invalid value: integer `9223372036854775808`, expected i64",
         false},
        {"resolve_item", R"({"id":3,"force":true})", R"({"id":3,"force":true})", true},
        {"resolve_item", R"({"id":-9223372036854775808,"force":false})", R"({"id":-9223372036854775808,"force":false})",
         true},
        {"delete_theme", R"({"id":null})",
         "invalid args `id` for command `delete_theme`: invalid type: null, expected a string", false},
        {"set_measure", R"({"id":"gamebar","on":"yes"})",
         R"(invalid args `on` for command `set_measure`: invalid type: string "yes", expected a boolean)", false},
        {"overlay_size", R"({"width":320,"height":"90"})",
         R"(invalid args `height` for command `overlay_size`: invalid type: string "90", expected f64)", false},
        {"overlay_size", R"({"width":320,"height":90.5})", R"({"width":320.0,"height":90.5})", true},
        {"import_profiles", R"({"content":"","choices":["skip","copy","replace"]})", R"({"content":"","choices":3})",
         true},
        {"import_profiles", R"({"content":"","choices":["keep"]})",
         R"(invalid args `choices` for command `import_profiles`: [0]: unknown variant string "keep", expected one of `skip`, `replace`, `copy`)",
         false},
        {"save_theme", R"({"theme":"Nacht"})",
         R"(invalid args `theme` for command `save_theme`: invalid type: string "Nacht", expected struct Theme)",
         false},
        {"save_profile", R"({"profile":[],"consent":true})",
         "invalid args `profile` for command `save_profile`: invalid type: sequence, expected struct Profile", false},
        // Arguments that are no object hold no keys.
        {"bench_stop", R"([true])",
         "invalid args `discard` for command `bench_stop`: command bench_stop missing required key discard", false},
        {"bench_stop", R"({"discard":true})", R"({"discard":true})", true},
    };
    for (const auto& c : cases) {
        Probe probe;
        CommandBodies bodies;
        // The command under test is the one body set, and probe and bodies are made anew for each
        // case, so the count starts at 0.
        bodies.set(c.command, probe.body(c.command));
        Answer answer = call(c.command, parse(c.arguments), bodies);
        // The probe itself returns no error, so a call resolves exactly when its arguments were
        // readable and the body ran; one flag covers both.
        EXPECT_EQ(answer.resolved, c.runs) << c.command << " " << c.arguments;
        EXPECT_EQ(answer.text(), c.answer) << c.command << " " << c.arguments;
        // Compared with 1 instead of "at least one", so a body run twice for one call fails too.
        EXPECT_EQ(*probe.runs, c.runs ? 1 : 0) << c.command << " " << c.arguments;
    }
}

// A quoted text of up to 80 characters appears whole. A longer one is cut to its first 79
// characters plus `…`, which makes 80 again: 80 letters come back unchanged, 81 come back as 79
// and the ellipsis. The cases repeat this for each kind of place where a refusal quotes text from
// the call.
TEST_F(IpcTest, ARefusedValueIsQuotedAtMostEightyCharactersLong) {
    const std::string ten_megabytes(10 * 1024 * 1024, 'a');
    // Repeats a whole piece, because the repeating constructor of `std::string` takes a single
    // char and `ä`, `€` and `🎮` are several bytes long in UTF-8.
    auto times = [](std::size_t n, std::string_view piece) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    // Starts from a complete default profile and lets the case spoil one spot, so the refusal can
    // come from that spot alone and not from some missing field.
    auto profile_with = [](auto change) {
        Value p = engine::write_json(engine::new_default_profile("Probe", "", "bolt", "#8B5CF6", "custom"));
        change(p);
        return Value{{"profile", p}, {"consent", false}};
    };
    struct Case {
        std::string what;
        std::string command;
        Value arguments;
        std::string answer;
    };
    // The shared start of the `set_measure` refusals, up to where the quoted value begins; the
    // cases add the quotes and the rest.
    const std::string on = "invalid args `on` for command `set_measure`: invalid type: string ";
    // The multi-byte cases would expose a limit counted in bytes. 80 emoji are 320 bytes and still
    // appear whole; the letter followed by euro signs is cut after 1 + 78 characters, at byte 235,
    // where a cut at a fixed byte count could land inside a sign and leave broken UTF-8.
    const std::vector<Case> cases{
        {"short", "set_measure", {{"id", "x"}, {"on", "yes"}}, on + R"("yes", expected a boolean)"},
        {"eighty characters",
         "set_measure",
         {{"id", "x"}, {"on", std::string(80, 'b')}},
         on + '"' + std::string(80, 'b') + R"(", expected a boolean)"},
        {"eighty-one characters",
         "set_measure",
         {{"id", "x"}, {"on", std::string(81, 'b')}},
         on + '"' + std::string(79, 'b') + R"(…", expected a boolean)"},
        {"ten megabytes",
         "set_measure",
         {{"id", "x"}, {"on", ten_megabytes}},
         on + '"' + std::string(79, 'a') + R"(…", expected a boolean)"},
        // Counted in characters: two, three and four bytes each, cut between two of them.
        {"umlauts",
         "set_measure",
         {{"id", "x"}, {"on", times(100, "ä")}},
         on + '"' + times(79, "ä") + R"(…", expected a boolean)"},
        {"euro signs after one letter",
         "set_measure",
         {{"id", "x"}, {"on", "a" + times(100, "€")}},
         on + "\"a" + times(78, "€") + R"(…", expected a boolean)"},
        {"emoji",
         "set_measure",
         {{"id", "x"}, {"on", times(81, "🎮")}},
         on + '"' + times(79, "🎮") + R"(…", expected a boolean)"},
        {"emoji that fit",
         "set_measure",
         {{"id", "x"}, {"on", times(80, "🎮")}},
         on + '"' + times(80, "🎮") + R"(", expected a boolean)"},
        // Every place where the reader quotes something that came with the call.
        {"list element",
         "import_profiles",
         {{"content", ""}, {"choices", Value::array({ten_megabytes})}},
         "invalid args `choices` for command `import_profiles`: [0]: unknown variant string \"" + std::string(79, 'a') +
             "…\", expected one of `skip`, `replace`, `copy`"},
        {"word of a record", "save_profile", profile_with([&](Value& p) {
             // Name and exe are valid, so reading gets as far as the behavior, and the refusal
             // carries the path `programs[0].behavior`.
             p["programs"] = Value::array({Value{{"name", "A"}, {"exe", "a.exe"}, {"behavior", ten_megabytes}}});
         }),
         "invalid args `profile` for command `save_profile`: programs[0].behavior: unknown variant `" +
             std::string(79, 'a') + "…`, expected one of `start`, `close`, `keep`, `optional`"},
        {"unknown key", "save_profile", profile_with([&](Value& p) {
             // Here the long text is the key, not the value, so it reaches the message through the
             // unknown field.
             p["games"] = Value::array({Value{{ten_megabytes, 1}}});
         }),
         "invalid args `profile` for command `save_profile`: games[0]: unknown field `" + std::string(79, 'a') + "…`"},
        {"map key", "save_settings",
         Value{{"value",
                [&] {
                    Value settings = store::write_json(store::default_settings());
                    // The 5 is what gets refused, since a hotkey has to be a string. The long key
                    // enters the message as part of the path to it, so path segments need the same
                    // limit as quoted values.
                    settings["hotkeys"][ten_megabytes] = 5;
                    return settings;
                }()}},
         "invalid args `value` for command `save_settings`: hotkeys." + std::string(79, 'a') +
             "…: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        Probe probe;
        CommandBodies bodies;
        bodies.set(c.command, probe.body(c.command));
        Answer answer = call(c.command, c.arguments, bodies);
        EXPECT_FALSE(answer.resolved) << c.what;
        EXPECT_EQ(answer.text(), c.answer) << c.what;
        // The body must not have run: the cut text belongs to a refusal made while reading the
        // arguments.
        EXPECT_EQ(*probe.runs, 0) << c.what;
    }
}

// A command with arguments is refused at the first one, `id`; `on`, which is missing just as much,
// goes unmentioned. A command without arguments does not look at the payload and runs.
TEST_F(IpcTest, ABytesPayloadIsRefusedForTheFirstArgumentOnly) {
    Probe probe;
    CommandBodies bodies;
    // Both commands share one probe and so one counter.
    bodies.set("set_measure", probe.body("set_measure")).set("get_settings", probe.body("get_settings"));
    IpcBytes bytes{{0x7b, 0x7d}};

    EXPECT_EQ(call("set_measure", bytes, bodies).text(),
              "invalid args `id` for command `set_measure`: command set_measure expected a value for key id but the "
              "IPC call used a bytes payload");
    // Has to come before the next call, which runs the shared probe and raises the count.
    EXPECT_EQ(*probe.runs, 0);
    // Nothing to read, nothing to refuse.
    EXPECT_TRUE(call("get_settings", bytes, bodies).resolved);
}

// Covers the ways a body can end without throwing: a value, null as a successful result, an error
// with a plain message and an error made from an errno.
TEST_F(IpcTest, ResultsResolveAndFailuresRejectWithTheErrorText) {
    CommandBodies bodies;
    bodies.set("app_info",
               [](CommandInputs&) -> Result<Value> {
                   return Value{{"version", "0.12.0"}};
               })
        .set("app_ready", [](CommandInputs&) -> Result<Value> { return Value(nullptr); })
        .set("delete_theme",
             [](CommandInputs&) -> Result<Value> { return base::fail(base::message_error("Gibt es nicht.")); })
        .set("list_backups", [](CommandInputs&) -> Result<Value> { return base::fail(base::io_error_from_errno(13)); });

    Answer info = call("app_info", Value::object(), bodies);
    EXPECT_TRUE(info.resolved);
    EXPECT_EQ(info.text(), R"({"version":"0.12.0"})");
    Answer ready = call("app_ready", Value::object(), bodies);
    EXPECT_TRUE(ready.resolved);
    // Null is a result like any other; the `resolved` flag, not the value, tells success from
    // failure.
    EXPECT_TRUE(ready.value.is_null());

    // The id is needed although the body ignores it: without it the call would be refused for the
    // missing key before the body ran.
    Answer refused = call("delete_theme", Value{{"id", "t"}}, bodies);
    EXPECT_FALSE(refused.resolved);
    // Checked separately because `text()` gives strings without quotes and other values as compact
    // JSON, so the text alone would not prove that the error was sent as a string.
    EXPECT_TRUE(refused.value.is_string());
    EXPECT_EQ(refused.text(), "Gibt es nicht.");
    // 13 is the errno for denied permission on Linux; the answer carries both the German wording
    // and the number.
    EXPECT_EQ(call("list_backups", Value::object(), bodies).text(), "Dateifehler: Zugriff verweigert (os error 13)");
}

// A throwing body must not leave the page without an answer or take the dispatcher down. Each
// fault becomes one refusal starting with `Interner Fehler: `.
TEST_F(IpcTest, ABodyThatThrowsIsAnsweredOnceWithAnInternalError) {
    CommandBodies bodies;
    // The first body throws a standard exception, whose `what()` text goes into the answer. The
    // second throws an int, which carries no text and is not caught as `std::exception`, so the
    // answer falls back to fixed words.
    bodies.set("check_update", [](CommandInputs&) -> Result<Value> { throw std::runtime_error("Leitung weg"); })
        .set("snooze_update", [](CommandInputs&) -> Result<Value> { throw 42; })
        // A body asking for an argument its command does not have is a fault like any other.
        .set("tool_install", [](CommandInputs& in) -> Result<Value> { return in.arg<std::string>("name"); })
        .set("tool_open_page", [](CommandInputs& in) -> Result<Value> { return in.arg<bool>("id"); });

    // wait() fails the test on a second answer.
    Answer thrown = call("check_update", Value::object(), bodies);
    EXPECT_FALSE(thrown.resolved);
    EXPECT_EQ(thrown.text(), "Interner Fehler: Leitung weg");
    EXPECT_EQ(call("snooze_update", Value::object(), bodies).text(), "Interner Fehler: unbekannte Ausnahme");
    EXPECT_EQ(call("tool_install", Value{{"id", "x"}}, bodies).text(),
              "Interner Fehler: tool_install hat kein Argument name");
    // This body reads a text argument as bool. Just the prefix is compared, which leaves the
    // wording of the type error open.
    EXPECT_TRUE(call("tool_open_page", Value{{"id", "x"}}, bodies).text().starts_with("Interner Fehler: "));
}

// Two calls of `check_update` are held inside their bodies by a gate while a third, unrelated call
// is made. Had dispatching waited for a body, or had the second call queued behind the first, the
// count of started bodies would not reach 2 while the gate is closed.
TEST_F(IpcTest, CallsOfOneBlockingCommandRunSideBySideWhileTheDispatcherStaysFree) {
    auto started = std::make_shared<test::Count>();
    Gate gate;
    CommandBodies bodies = builtin_command_bodies();
    // The body captures shared state, the counter and the gate's inner state, not the test's
    // locals, because it may still be running after the test has given up. `wait()` returns false
    // at its deadline, and the other text then shows that the gate stayed closed.
    bodies.set("check_update", [started, wait = gate.waiter()](CommandInputs&) -> Result<Value> {
        started->add();
        return Value(wait() ? "fertig" : "nie geöffnet");
    });

    // A finished call leaves its thread waiting for the next one; the first blocking call takes
    // it, the second must still get a thread of its own.
    EXPECT_TRUE(call("get_settings", Value::object(), bodies).resolved);
    // Each dispatch returns at once although its body blocks.
    auto first = send("check_update", Value::object(), bodies);
    auto second = send("check_update", Value::object(), bodies);
    // Reached only when both bodies have started. If it fails, the assertion leaves the test and
    // the gate's destructor opens the gate, so bodies still held there can finish.
    ASSERT_TRUE(started->wait_for(2)) << "only " << started->value() << " of two calls started";
    // Another call is answered meanwhile.
    EXPECT_TRUE(call("get_settings", Value::object(), bodies).resolved);
    // Looked at after `get_settings` was answered and before the gate opens, so that answer cannot
    // have come from waiting for the two calls.
    EXPECT_FALSE(first->answered());
    EXPECT_FALSE(second->answered());

    // Both bodies wait on the same state, so opening once lets both go.
    gate.open();
    EXPECT_EQ(first->wait().text(), "fertig");
    EXPECT_EQ(second->wait().text(), "fertig");
}

// Uses a bare `FakeShell` because the constructor of `IpcTest` already hands an App to the shell.
// Whether a call is refused then depends on the command: `list_log` needs the state,
// `tool_open_page` does not.
TEST(IpcBeforeStart, CommandsOnTheStateAreRefusedUntilItExists) {
    test::FakeShell shell;
    Probe probe;
    CommandBodies bodies;
    bodies.set("list_log", probe.body("list_log")).set("tool_open_page", probe.body("tool_open_page"));
    // Stands in for the fixture's `call`: it makes a box, dispatches on this shell and waits for
    // the answer.
    auto send = [&](std::string name, Value args) {
        auto box = std::make_shared<test::AnswerBox>();
        handle_ipc_call(test::make_call(std::move(name), std::move(args), box), shell.handle, bodies);
        return box->wait();
    };

    // The state is read before the arguments.
    EXPECT_EQ(send("list_log", Value::object()).text(), "Interner Fehler: Pelvaro ist noch nicht bereit.");
    // The call above left out the required `search`. Had the arguments been read first, the answer
    // would have named the missing key instead of saying that the app is not ready.
    EXPECT_EQ(*probe.runs, 0);
    EXPECT_TRUE(send("tool_open_page", Value{{"id", "hwinfo"}}).resolved);
}

// The first half answers twice and expects the later answer to be dropped; the second half
// destroys the object without an answer and expects it to reject by itself, so that a page is not
// left waiting.
TEST(CallAnswer, AnswersOnceAndRefusesACallLeftUnanswered) {
    auto box = std::make_shared<test::AnswerBox>();
    {
        // Lives in its own block because the box reports its answer once the responder is
        // destroyed, and that happens when `answer` goes out of scope.
        CallAnswer answer(std::make_unique<test::RecordingResponder>(box));
        answer.resolve(Value(1));
        // Must have no effect: passed on, it would be a second entry in the box, and `wait()`
        // would fail the test.
        answer.reject("zu spät");
        EXPECT_TRUE(answer.answered());
    }
    Answer first = box->wait();
    EXPECT_TRUE(first.resolved);
    EXPECT_EQ(first.text(), "1");

    auto dropped = std::make_shared<test::AnswerBox>();
    { CallAnswer answer(std::make_unique<test::RecordingResponder>(dropped)); }
    // With no answer given, the refusal can come only from the destructor of `CallAnswer`.
    Answer refused = dropped->wait();
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.text(), "Interner Fehler: Der Befehl wurde nicht beantwortet.");
}

} // namespace
} // namespace pelvaro::app
