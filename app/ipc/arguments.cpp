/*
 * Turns the JSON payload of a call into typed values, in the order of the command's table entry,
 * so that a body can later fetch each by the index of its key. read_arguments walks the entries,
 * read_argument finds the key in the payload, and read_value picks the reader for its type. A
 * failure ends the walk and returns an error instead of a partial list.
 */
#include "app/ipc/arguments.hpp"

#include <fmt/format.h>

namespace pelvaro::app {

namespace {

using base::json::Value;

// The unqualified call takes the base readers through the using line and, by argument-dependent
// lookup, overloads declared beside a type such as engine::Conflict.
template <class T> Result<ArgValue> read_as(const Value& value) {
    using base::json::read_json;
    T out{};
    TRY(read_json(value, out));
    return ArgValue(std::move(out));
}

// The alternative stored here must be the one the body asks for: CommandInputs::arg uses std::get,
// which throws if a u32 argument is fetched as a double.
Result<ArgValue> read_value(ArgType type, const Value& value) {
    switch (type) {
    case ArgType::text:
        return read_as<std::string>(value);
    case ArgType::boolean:
        return read_as<bool>(value);
    case ArgType::number:
        return read_as<double>(value);
    case ArgType::u32:
        return read_as<std::uint32_t>(value);
    case ArgType::i64:
        return read_as<std::int64_t>(value);
    case ArgType::text_list:
        return read_as<std::vector<std::string>>(value);
    case ArgType::conflict_list:
        return read_as<std::vector<engine::Conflict>>(value);
    case ArgType::theme:
        return ArgValue(TRY(store::theme_from_json(value)));
    case ArgType::settings:
        return ArgValue(TRY(store::settings_from_json(value)));
    case ArgType::profile:
        return ArgValue(TRY(engine::profile_from_json(value)));
    case ArgType::optional_text:
        return read_as<std::optional<std::string>>(value);
    }
    // Reached only by a type without a case above. The switch has no default, so compilers can
    // warn about a forgotten one.
    return base::fail(base::json::json_error("unknown argument type"));
}

Result<ArgValue> read_argument(std::string_view command, const ArgDef& arg, const IpcPayload& payload) {
    auto refuse = [&](std::string_view reason) {
        return base::fail(base::message_error(invalid_args_text(command, arg.key, reason)));
    };
    // Must come before std::get below, which would throw on a bytes payload. A command without
    // arguments never gets here, so its payload is not looked at.
    if (std::holds_alternative<IpcBytes>(payload))
        return refuse(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                  command, arg.key));

    const Value& object = std::get<Value>(payload);
    const Value* value = nullptr;
    // A payload that is no object, such as null or an array, leaves the pointer null and counts as
    // a missing key.
    if (object.is_object())
        if (auto it = object.find(std::string(arg.key)); it != object.end())
            value = &*it;
    if (value == nullptr) {
        if (arg.type == ArgType::optional_text)
            return ArgValue(std::optional<std::string>());
        // The reason ends up inside the outer sentence: without "on" the text reads "invalid args
        // `on` for command `set_autostart`: command set_autostart missing required key on".
        return refuse(fmt::format("command {} missing required key {}", command, arg.key));
    }

    auto read = read_value(arg.type, *value);
    if (!read)
        return refuse(own_text(read.error()));
    return read;
}

} // namespace

std::string own_text(const base::CoreError& error) {
    // The full formatted text is the fallback for an error that carries no source of its own.
    return base::core_error_source(error).value_or(base::format_core_error(error));
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Keys the command does not list are ignored, as only the entry's own keys are looked up.
Result<std::vector<ArgValue>> read_arguments(const CommandDef& def, const IpcPayload& payload) {
    std::vector<ArgValue> values;
    values.reserve(def.args().size());
    for (const ArgDef& arg : def.args())
        values.push_back(TRY(read_argument(def.name, arg, payload)));
    return values;
}

} // namespace pelvaro::app
