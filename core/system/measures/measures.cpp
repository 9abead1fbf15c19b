/*
 * Turns the state of a system measure into one JSON value and back, with a shape that depends on
 * the measure's kind. The public functions hand autostart ids to the autostart code and look up
 * the others in the catalogue, then switch on the kind. A value that was read can later be applied
 * again; applying validates it first, because the writing switch indexes and converts without
 * checks of its own. Nothing is remembered between calls, so a power setting carries the plan it
 * belongs to inside its value.
 */
#include "core/system/measures/measures.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/base/text.hpp"
#include "core/system/measures/autostart.hpp"
#include "core/system/measures/gpu_preference.hpp"
#include "core/system/measures/mouse.hpp"
#include "core/system/measures/nvidia.hpp"
#include "core/system/measures/power_plans.hpp"
#include "core/system/measures/service_control.hpp"

namespace pelvaro::system {
namespace {

using base::json::NumberKind;
using base::json::Value;

constexpr std::string_view kAutostartPrefix = "autostart:";

// The prefix alone decides; whether such an entry exists is left to the autostart functions.
bool is_autostart_id(std::string_view id) {
    return id.starts_with(kAutostartPrefix);
}

// The number kind is tested first, so the conversion to an unsigned type runs only on a number
// that is not negative. 4294967295 passes, 4294967296 and -1 do not.
bool is_u32(const Value& v) {
    return base::json::number_kind(v) == NumberKind::non_negative && v.get<std::uint64_t>() <= 0xFFFFFFFFu;
}

// Each sign is read with a type that can hold it: a huge positive number is compared as unsigned
// and cannot wrap into the accepted range. The range is -2147483648 to 2147483647.
bool is_i32(const Value& v) {
    auto kind = base::json::number_kind(v);
    if (kind == NumberKind::non_negative)
        return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    if (kind == NumberKind::negative)
        return v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min();
    return false;
}

// guid_of may be called on a text only after this check has passed, or on a constant of the
// catalogue.
bool is_guid_text(const Value& v) {
    return v.is_string() && parse_guid(v.get<std::string>()).has_value();
}

// Dereferences the parse result unchecked, so the text must be a well-formed GUID. Callers pass
// fixed catalogue texts or values that has_accepted_form has let through.
Guid guid_of(std::string_view text) {
    return *parse_guid(text);
}

// The forms a value of each kind may have. Everything reading can give is accepted, so a recorded
// original can always be written back.
bool has_accepted_form(const MeasureDef& m, const Value& v) {
    switch (m.kind) {
    case MeasureKind::registry: {
        // One element per registry entry, in the same order, since writing pairs value and entry
        // by index. A shorter array would be read past its end there.
        if (!v.is_array() || v.size() != m.registry.size())
            return false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto& element = v[i];
            // Null records that the registry value was absent, so it is accepted whatever kind the
            // entry has.
            if (element.is_null())
                continue;
            bool text = m.registry[i].target.kind == RegistryValue::Kind::text;
            // The entry's target fixes the type: text of at most 199 bytes, or else an unsigned
            // 32-bit number. A number given for a text entry is refused, and the other way round.
            if (text ? !(element.is_string() && element.get<std::string>().size() <= 199) : !is_u32(element))
                return false;
        }
        return true;
    }
    case MeasureKind::gpu_preference: {
        // a ";" would split the part in two, and reading trims, so outer blanks would never read back
        if (v.is_null())
            return true;
        if (!v.is_string())
            return false;
        const auto& text = v.get_ref<const std::string&>();
        return text.find(';') == std::string::npos && base::trim(text).size() == text.size();
    }
    case MeasureKind::power_plan:
        return is_guid_text(v);
    case MeasureKind::power_setting: {
        if (!v.is_object())
            return false;
        // Both members are required; further members do not matter. A target built without a known
        // plan has a null plan and is refused here.
        auto plan = v.find("plan");
        auto value = v.find("value");
        return plan != v.end() && value != v.end() && is_guid_text(*plan) && is_u32(*value);
    }
    case MeasureKind::service:
        return v == "running" || v == "stopped";
    case MeasureKind::mouse:
        return v.is_array() && v.size() == 3 && is_i32(v[0]) && is_i32(v[1]) && is_i32(v[2]);
    case MeasureKind::nvidia:
        return v.is_null() || is_u32(v);
    }
    return false;
}

// Wraps a value that was really read; the empty reason marks the measure as available.
Result<MeasureReading> reading(Value value) {
    return MeasureReading{std::move(value), std::nullopt};
}

// Has three outcomes: a value, a successful reading with a reason when this PC lacks the feature,
// or an error when the query itself failed. Callers must look at the reason before trusting a null
// value.
Result<MeasureReading> read_catalogue_measure(const MeasureDef& m, const Value& hint) {
    switch (m.kind) {
    case MeasureKind::registry: {
        Value values = Value::array();
        for (const auto& entry : m.registry)
            values.push_back(TRY(read_registry_entry(entry)));
        return reading(std::move(values));
    }
    case MeasureKind::gpu_preference: {
        auto part = TRY(read_gpu_preference(m.gpu_preference.part));
        return reading(part ? Value(*part) : Value(nullptr));
    }
    case MeasureKind::power_plan: {
        // The plan to switch to must exist, otherwise the measure is unavailable even though the
        // active plan could be read. The value returned below is the active plan, whichever it is.
        if (!power_plan_name(guid_of(kHighPerformancePlan)))
            return measure_unavailable("Der Energieplan „Höchstleistung“ ist auf diesem PC nicht vorhanden.");
        return reading(Value(format_guid(TRY(active_power_plan()))));
    }
    case MeasureKind::power_setting: {
        // Power values are stored per plan. With a hint the plan named there is read, even if
        // another one has become active since; a missing or unparsable plan falls back to the
        // active one.
        std::optional<Guid> plan;
        if (hint.is_object())
            if (auto p = hint.find("plan"); p != hint.end() && p->is_string())
                plan = parse_guid(p->get<std::string>());
        if (!plan)
            plan = TRY(active_power_plan());
        auto value = read_power_value(*plan, guid_of(m.power.subgroup), guid_of(m.power.setting));
        if (!value)
            return measure_unavailable("Diese Energieeinstellung gibt es auf diesem PC nicht.");
        Value object = Value::object();
        object["plan"] = format_guid(*plan);
        // The plan goes into the value, so writing it back reaches the plan it was read from.
        object["value"] = std::uint64_t{*value};
        return reading(std::move(object));
    }
    case MeasureKind::service:
        switch (TRY(read_service_state(m.service))) {
        case ServiceState::stopped:
            return reading(Value("stopped"));
        case ServiceState::running:
            return reading(Value("running"));
        case ServiceState::unavailable:
            return measure_unavailable("Der Dienst ist nicht installiert oder deaktiviert.");
        }
        break;
    case MeasureKind::mouse: {
        auto p = TRY(read_mouse_parameters());
        return reading(Value::array({std::int64_t{p[0]}, std::int64_t{p[1]}, std::int64_t{p[2]}}));
    }
    case MeasureKind::nvidia: {
        auto mode = read_nvidia_power_mode();
        // Any failure, such as a missing driver, counts as unavailable and not as an error, so a
        // PC without an NVIDIA card still gets a reading.
        if (!mode)
            return measure_unavailable(base::format_core_error(mode.error()));
        // Two layers: the result was checked above, and the inner optional is empty when the
        // driver default is in force, which becomes null.
        return reading(*mode ? Value(std::uint64_t{**mode}) : Value(nullptr));
    }
    }
    return base::fail(base::message_error(fmt::format("Unbekannte Maßnahme „{}“.", m.id)));
}

// Expects a value that has_accepted_form accepted for this measure; apply_measure sees to that.
// The indexing, GUID parsing and narrowing casts below depend on it.
Result<void> write_catalogue_measure(const MeasureDef& m, const Value& v, std::chrono::milliseconds service_poll) {
    switch (m.kind) {
    case MeasureKind::registry:
        // Entries are written in catalogue order and the first failure ends the loop, leaving the
        // earlier ones written.
        for (std::size_t i = 0; i < m.registry.size(); ++i)
            TRY(write_registry_entry(m.registry[i], v[i]));
        // Sent after the last entry is written, so that windows which re-read the setting on this
        // message find the new state.
        if (m.id == "win.transparency")
            broadcast_setting_change("ImmersiveColorSet");
        return {};
    case MeasureKind::gpu_preference:
        return write_gpu_preference(m.gpu_preference.part,
                                    v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>()));
    case MeasureKind::power_plan:
        return set_active_power_plan(guid_of(v.get<std::string>()));
    case MeasureKind::power_setting:
        // Goes to the plan named in the value, which need not be the active one.
        return write_power_value(guid_of(v["plan"].get<std::string>()), guid_of(m.power.subgroup),
                                 guid_of(m.power.setting), static_cast<std::uint32_t>(v["value"].get<std::uint64_t>()));
    case MeasureKind::service:
        return set_service_running(m.service, v == "running", base::system_clock(), service_poll);
    case MeasureKind::mouse:
        return write_mouse_parameters({static_cast<std::int32_t>(v[0].get<std::int64_t>()),
                                       static_cast<std::int32_t>(v[1].get<std::int64_t>()),
                                       static_cast<std::int32_t>(v[2].get<std::int64_t>())});
    case MeasureKind::nvidia:
        return write_nvidia_power_mode(v.is_null() ? std::nullopt
                                                   : std::optional<std::uint32_t>(v.get<std::uint64_t>()));
    }
    return {};
}

// Builds the optimized value in the same form that reading gives, so it can be compared with a
// reading or passed to apply_measure.
Value target_of(const MeasureDef& m, const Value& current) {
    switch (m.kind) {
    case MeasureKind::registry: {
        Value values = Value::array();
        for (const auto& entry : m.registry)
            values.push_back(registry_value_to_json(entry.target));
        return values;
    }
    case MeasureKind::gpu_preference:
        return Value(std::string(m.gpu_preference.target));
    case MeasureKind::power_plan:
        return Value(std::string(kHighPerformancePlan));
    case MeasureKind::power_setting: {
        Value object = Value::object();
        // The target keeps the plan of the current value and changes only the number. Without a
        // plan in the current value it stays null, and validation then rejects the target.
        Value plan = nullptr;
        if (current.is_object())
            if (auto p = current.find("plan"); p != current.end())
                plan = *p;
        object["plan"] = plan;
        object["value"] = std::uint64_t{m.power.target};
        return object;
    }
    case MeasureKind::service:
        return Value("stopped");
    case MeasureKind::mouse:
        return Value::array({std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{0}});
    case MeasureKind::nvidia:
        return Value(std::uint64_t{1});
    }
    return nullptr;
}

// Judges a value without reading the system. A malformed or null value gives a plain answer and no
// error, since it may come from an unavailable measure.
bool optimized(const MeasureDef& m, const Value& v) {
    switch (m.kind) {
    case MeasureKind::registry:
        for (std::size_t i = 0; i < m.registry.size(); ++i) {
            const auto& entry = m.registry[i];
            Value element = v.is_array() && i < v.size() ? v[i] : Value(nullptr);
            // An absent registry value counts as the default the entry names. If that default
            // equals the target, a null element is already optimized; without a default, null is
            // compared as it is.
            if (element.is_null() && entry.absent)
                element = registry_value_to_json(*entry.absent);
            if (!base::json::json_equal(element, registry_value_to_json(entry.target)))
                return false;
        }
        return true;
    case MeasureKind::gpu_preference: {
        // Null means no such part is stored, so the text that stands for absence is compared with
        // the target.
        std::string_view text =
            v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : m.gpu_preference.absent;
        return text == m.gpu_preference.target;
    }
    case MeasureKind::mouse:
        // Only the third number decides. [6, 10, 0] counts as optimized although the target is [0,
        // 0, 0], while [0, 0, 1] does not.
        return v.is_array() && v.size() >= 3 && base::json::number_kind(v[2]) == NumberKind::non_negative &&
               v[2].get<std::uint64_t>() == 0;
    case MeasureKind::power_plan:
    case MeasureKind::power_setting:
    case MeasureKind::service:
    case MeasureKind::nvidia:
        // For a power setting the target borrows its plan from v itself, so the plans match and
        // the number decides.
        return base::json::json_equal(v, target_of(m, v));
    }
    return false;
}

// Indexed by the driver's mode number, so the order must not change: 1 is "Maximale Leistung", the
// value target_of asks for.
constexpr std::string_view kNvidiaModes[] = {"Adaptiv",           "Maximale Leistung",
                                             "Treibergesteuert",  "Gleichbleibende Leistung",
                                             "Minimale Leistung", "Optimale Leistung"};

Result<void> invalid_value(std::string_view id) {
    return base::fail(base::message_error(fmt::format("Ungültiger Wert für „{}“.", id)));
}

} // namespace

// The null value keeps the rule that a reading with a reason carries no state.
MeasureReading measure_unavailable(std::string reason) {
    return MeasureReading{nullptr, std::move(reason)};
}

Result<MeasureReading> read_measure(std::string_view id, const MeasureValue& hint) {
    if (is_autostart_id(id))
        return reading(TRY(read_autostart_value(id)));
    const auto* m = find_measure(id);
    if (m == nullptr)
        return base::fail(base::message_error(fmt::format("Unbekannte Maßnahme „{}“.", id)));
    return read_catalogue_measure(*m, hint);
}

// An unknown id and a value of the wrong form give the same error.
Result<void> validate_measure_value(std::string_view id, const MeasureValue& value) {
    if (is_autostart_id(id))
        return validate_autostart_value(id, value);
    const auto* m = find_measure(id);
    if (m == nullptr || !has_accepted_form(*m, value))
        return invalid_value(id);
    return {};
}

// Validation comes first and also proves that the id is in the catalogue, which is why the result
// of find_measure is dereferenced below without a null test. Nothing is written if validation
// fails.
Result<void> apply_measure(std::string_view id, const MeasureValue& value, std::chrono::milliseconds service_poll) {
    TRY(validate_measure_value(id, value));
    if (is_autostart_id(id))
        return apply_autostart_value(id, value);
    return write_catalogue_measure(*find_measure(id), value, service_poll);
}

Result<MeasureValue> measure_target(std::string_view id, const MeasureValue& current) {
    if (is_autostart_id(id))
        return Value("disabled");
    const auto* m = find_measure(id);
    if (m == nullptr)
        return base::fail(base::message_error("Unbekannte Maßnahme."));
    return target_of(*m, current);
}

// Looks in the catalogue first and does not test the prefix: an id that is not found there is
// judged as an autostart entry. describe_measure_value does the same.
bool is_measure_optimized(std::string_view id, const MeasureValue& value) {
    const auto* m = find_measure(id);
    if (m == nullptr)
        return is_autostart_disabled(value);
    return optimized(*m, value);
}

std::string describe_measure_value(std::string_view id, const MeasureValue& value) {
    const auto* m = find_measure(id);
    if (m == nullptr)
        return is_autostart_disabled(value) ? "Aus" : "An";
    switch (m->kind) {
    case MeasureKind::power_plan: {
        // A value that is no GUID and a plan that no longer exists both end in the fallback name,
        // so a recorded value stays displayable after its plan was deleted.
        auto guid = value.is_string() ? parse_guid(value.get<std::string>()) : std::nullopt;
        auto name = guid ? power_plan_name(*guid) : std::nullopt;
        return name.value_or("Unbekannter Plan");
    }
    case MeasureKind::power_setting:
        if (!m->power.unit.empty()) {
            // With a unit of " %" the value 100 is shown as "100 %". A value without a number
            // shows "null" before the unit; settings without a unit use the labels below.
            std::string number = "null";
            if (value.is_object())
                if (auto v = value.find("value"); v != value.end())
                    number = base::json::write_compact(*v);
            return number + std::string(m->power.unit);
        }
        break;
    case MeasureKind::nvidia:
        if (base::json::number_kind(value) == NumberKind::non_negative) {
            auto mode = value.get<std::uint64_t>();
            // Modes 0 to 5 have a name. A larger number is valid for reading and writing but is
            // shown as unknown, and null as the driver default.
            return mode < std::size(kNvidiaModes) ? std::string(kNvidiaModes[mode]) : "Unbekannt";
        }
        return "Treiberstandard";
    default:
        break;
    }
    // Kinds without a text of their own have two labels, chosen by the same test that
    // is_measure_optimized uses.
    return std::string(optimized(*m, value) ? m->optimized_label : m->other_label);
}

bool measure_needs_admin(std::string_view id) {
    if (const auto* m = find_measure(id))
        return m->admin;
    return autostart_needs_admin(id);
}

// The definition pointer must be set, as it is dereferenced at once. Title, risk and labels come
// from the definition, while category comes from the status because it can differ from the
// catalogue.
base::json::Value write_json(const MeasureStatus& s) {
    Value object = Value::object();
    object["id"] = std::string(s.def->id);
    object["title"] = std::string(s.def->title);
    object["category"] = s.category;
    object["description"] = std::string(s.def->description);
    object["effect"] = std::string(s.def->effect);
    object["risk"] = std::string(risk_name(s.def->risk));
    object["admin"] = s.def->admin;
    object["reboot"] = s.def->reboot;
    Value depends = Value::array();
    for (auto d : s.def->depends)
        depends.push_back(std::string(d));
    object["depends"] = std::move(depends);
    object["current"] = s.current;
    object["recommended"] = std::string(s.def->optimized_label);
    object["optimized"] = s.optimized;
    object["unavailable"] = base::json::write_json(s.unavailable);
    object["changed"] = s.changed;
    // An open item becomes a two-element array of id and message, for example [7, "text"], or null
    // if there is none.
    object["open"] = s.open ? Value::array({s.open->first, s.open->second}) : Value(nullptr);
    object["byProfile"] = s.by_profile;
    object["profiles"] = base::json::write_json(s.profiles);
    return object;
}

} // namespace pelvaro::system
