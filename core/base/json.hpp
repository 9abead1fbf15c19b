#pragma once

// Strict JSON for every record the program stores, receives or sends.
//
// Reading refuses duplicate keys and trailing text and keeps the three number kinds apart
// (non-negative integer, negative integer, floating point), so 1 and 1.0 stay different values;
// an integer that fits none of the 64-bit kinds is refused rather than read as floating point.
// Records are declared once as a list of fields and read and written from that list:
//
//     template <class Self, class F> void overlay_fields(Self& o, F&& field) {
//         field("enabled", o.enabled);
//         field("name", o.name, Need::required);
//     }
//     read_record(value, {.name = "Overlay"}, [&](auto& f) { overlay_fields(o, f); });
//     write_record([&](auto& f) { overlay_fields(o, f); });
//
// A field that is absent keeps the value the record held before reading (its default).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/result.hpp"

namespace pelvaro::base::json {

using Value = nlohmann::ordered_json;

// Parses one JSON text. Duplicate keys, trailing text (a NUL byte included), ill-formed UTF-8,
// integers beyond 64 bits and nesting deeper than 128 levels are errors of kind json; every error
// text is valid UTF-8.
Result<Value> parse(std::string_view text);

// Object members in the order they were inserted; non-ASCII and "/" written raw.
std::string write_compact(const Value& value);
// Two blanks per level, as the files of the program are written.
std::string write_pretty(const Value& value);

enum class NumberKind { non_negative, negative, floating };
std::optional<NumberKind> number_kind(const Value& value);

// Same type, texts byte for byte, numbers only of the same kind and equal; object members
// compared by key.
bool json_equal(const Value& a, const Value& b);

// A reading error of kind json, for readers written by hand.
CoreError json_error(std::string message);
// "string \"x\"", "integer `5`", "map" and the like, for error texts.
std::string describe(const Value& value);
Result<void> invalid_type(const Value& value, std::string_view expected);

// --- reading single values --------------------------------------------------------------

Result<void> read_json(const Value& value, bool& out);
Result<void> read_json(const Value& value, std::string& out);
Result<void> read_json(const Value& value, std::uint32_t& out);
Result<void> read_json(const Value& value, std::int32_t& out);
Result<void> read_json(const Value& value, std::uint64_t& out);
Result<void> read_json(const Value& value, std::int64_t& out);
Result<void> read_json(const Value& value, double& out);
Result<void> read_json(const Value& value, Value& out);
template <class T> Result<void> read_json(const Value& value, std::vector<T>& out);
template <class T> Result<void> read_json(const Value& value, std::optional<T>& out);
template <class T> Result<void> read_json(const Value& value, std::map<std::string, T>& out);

// --- writing single values --------------------------------------------------------------

inline Value write_json(bool v) {
    return Value(v);
}
inline Value write_json(const std::string& v) {
    return Value(v);
}
inline Value write_json(std::string_view v) {
    return Value(std::string(v));
}
inline Value write_json(const char* v) {
    return Value(std::string(v));
}
inline Value write_json(std::uint32_t v) {
    return Value(static_cast<std::uint64_t>(v));
}
inline Value write_json(std::int32_t v) {
    return Value(static_cast<std::int64_t>(v));
}
inline Value write_json(std::uint64_t v) {
    return Value(v);
}
inline Value write_json(std::int64_t v) {
    return Value(v);
}
inline Value write_json(double v) {
    return Value(v);
}
inline Value write_json(const Value& v) {
    return v;
}
template <class T> Value write_json(const std::vector<T>& v);
template <class T> Value write_json(const std::optional<T>& v);
template <class T> Value write_json(const std::map<std::string, T>& v);

// --- records ----------------------------------------------------------------------------

enum class Need { defaulted, required };
enum class UnknownKeys { skip, refuse };
enum class ArrayForm { refused, allowed };

struct RecordRules {
    std::string_view name;
    UnknownKeys unknown = UnknownKeys::skip;
    // The array form lists the values in field order; missing trailing values keep their defaults.
    ArrayForm array = ArrayForm::refused;
};

template <class Describe>
Result<void> read_record(const Value& value, const RecordRules& rules, Describe&& describe_fields);

template <class Describe> Value write_record(Describe&& describe_fields);

// ============================================================================================

namespace detail {

// What parse gives, read by the library alone; parse reads most texts along a faster path that
// must agree with it.
Result<Value> parse_with_library(std::string_view text);

// Puts the field or index that failed in front of a reading error: "overlay.fontSize: ...".
CoreError with_context(std::string_view step, CoreError error);
std::string index_step(std::size_t index);

struct NameCollector {
    std::vector<std::string_view> names;
    template <class M> void operator()(std::string_view key, M&, Need = Need::defaulted) { names.push_back(key); }
};

struct ObjectReader {
    const Value& object;
    std::optional<CoreError> error;

    template <class M> void operator()(std::string_view key, M& member, Need need = Need::defaulted) {
        if (error)
            return;
        auto it = object.find(std::string(key));
        if (it == object.end()) {
            if (need == Need::required)
                error = json_error(fmt::format("missing field `{}`", key));
            return;
        }
        if (auto r = read_json(*it, member); !r)
            error = with_context(key, std::move(r).error());
    }
};

struct ArrayReader {
    const Value& array;
    std::size_t index = 0;
    std::optional<CoreError> error;

    template <class M> void operator()(std::string_view key, M& member, Need need = Need::defaulted) {
        std::size_t i = index++;
        if (error)
            return;
        if (i >= array.size()) {
            if (need == Need::required)
                error = json_error(fmt::format("missing field `{}`", key));
            return;
        }
        if (auto r = read_json(array[i], member); !r)
            error = with_context(key, std::move(r).error());
    }
};

struct ObjectWriter {
    Value object = Value::object();
    template <class M> void operator()(std::string_view key, const M& member, Need = Need::defaulted) {
        object[std::string(key)] = write_json(member);
    }
};

Result<void> check_unknown_keys(const Value& object, const std::vector<std::string_view>& names);

} // namespace detail

template <class Describe>
Result<void> read_record(const Value& value, const RecordRules& rules, Describe&& describe_fields) {
    if (value.is_object()) {
        if (rules.unknown == UnknownKeys::refuse) {
            detail::NameCollector names;
            describe_fields(names);
            TRY(detail::check_unknown_keys(value, names.names));
        }
        detail::ObjectReader reader{value, std::nullopt};
        describe_fields(reader);
        if (reader.error)
            return fail(std::move(*reader.error));
        return {};
    }
    if (value.is_array() && rules.array == ArrayForm::allowed) {
        detail::ArrayReader reader{value, 0, std::nullopt};
        describe_fields(reader);
        if (reader.error)
            return fail(std::move(*reader.error));
        if (value.size() > reader.index)
            return fail(json_error(fmt::format("invalid length {}, expected struct {} with at most {} elements",
                                               value.size(), rules.name, reader.index)));
        return {};
    }
    return invalid_type(value, fmt::format("struct {}", rules.name));
}

template <class Describe> Value write_record(Describe&& describe_fields) {
    detail::ObjectWriter writer;
    describe_fields(writer);
    return std::move(writer.object);
}

template <class T> Result<void> read_json(const Value& value, std::vector<T>& out) {
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        T item{};
        if (auto r = read_json(value[i], item); !r)
            return fail(detail::with_context(detail::index_step(i), std::move(r).error()));
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

template <class T> Result<void> read_json(const Value& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    T item{};
    TRY(read_json(value, item));
    out = std::move(item);
    return {};
}

template <class T> Result<void> read_json(const Value& value, std::map<std::string, T>& out) {
    if (!value.is_object())
        return invalid_type(value, "a map");
    std::map<std::string, T> items;
    for (auto it = value.begin(); it != value.end(); ++it) {
        T item{};
        if (auto r = read_json(it.value(), item); !r)
            return fail(detail::with_context(it.key(), std::move(r).error()));
        items.emplace(it.key(), std::move(item));
    }
    out = std::move(items);
    return {};
}

template <class T> Value write_json(const std::vector<T>& v) {
    Value array = Value::array();
    for (const auto& item : v)
        array.push_back(write_json(item));
    return array;
}

template <class T> Value write_json(const std::optional<T>& v) {
    return v ? write_json(*v) : Value(nullptr);
}

template <class T> Value write_json(const std::map<std::string, T>& v) {
    Value object = Value::object();
    for (const auto& [key, item] : v)
        object[key] = write_json(item);
    return object;
}

} // namespace pelvaro::base::json
