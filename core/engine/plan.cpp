/*
 * Works out what activating a profile would change, without changing it. build_plan reads each
 * enabled measure, scans the processes once and turns both into items with a state, a risk and a
 * preselection. The select and split functions then narrow those items to the steps to run. An
 * item starts as a selected change, and the planning functions downgrade it when nothing can or
 * need be done.
 */
#include "core/engine/plan.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/engine/session_store.hpp"
#include "core/system/measures/measures.hpp"

namespace pelvaro::engine {
namespace {

using State = PlanItemState;

} // namespace

std::string_view plan_item_state_word(PlanItemState state) {
    switch (state) {
    case State::change:
        return "change";
    case State::already:
        return "already";
    case State::unavailable:
        return "unavailable";
    case State::blocked:
        return "blocked";
    }
    // Reached only by a value outside the enum; the switch covers all four states.
    return "change";
}

base::json::Value write_json(const PlanItem& i) {
    base::json::Value o = base::json::Value::object();
    o["key"] = i.key;
    o["title"] = i.title;
    o["current"] = i.current;
    o["target"] = i.target;
    o["state"] = std::string(plan_item_state_word(i.state));
    o["note"] = i.note;
    o["risk"] = std::string(system::risk_name(i.risk));
    o["admin"] = i.admin;
    o["reboot"] = i.reboot;
    o["selected"] = i.selected;
    o["optional"] = i.optional;
    return o;
}

base::json::Value write_json(const Plan& p) {
    base::json::Value o = base::json::Value::object();
    o["profileId"] = p.profile_id;
    o["profileName"] = p.profile_name;
    o["fingerprint"] = p.fingerprint;
    o["replaces"] = base::json::write_json(p.replaces);
    o["items"] = base::json::write_json(p.items);
    return o;
}

// A measure missing from the profile and one listed as disabled both give false.
bool measure_ref_enabled(const Profile& profile, std::string_view id) {
    return std::ranges::any_of(profile.measures, [&](const MeasureRef& r) { return r.id == id && r.enabled; });
}

// For example start A, close B, start C, optional D becomes B, D, A, C.
std::vector<ProgramRule> program_rule_order(const std::vector<ProgramRule>& rules) {
    auto ordered = rules;
    std::ranges::stable_partition(ordered, [](const ProgramRule& r) { return r.behavior != Behavior::start; });
    return ordered;
}

// Uses the catalogue entry for the fixed texts and the current reading for state and values. The
// effect text stays as the note unless the measure can't be used, in which case the reason
// replaces it.
PlanItem plan_measure_item(const system::MeasureDef& m) {
    PlanItem item{.key = fmt::format("measure:{}", m.id),
                  .title = std::string(m.title),
                  .note = std::string(m.effect),
                  .risk = m.risk,
                  .admin = m.admin,
                  .reboot = m.reboot};
    auto reading = system::read_measure(m.id);
    // A failed read doesn't stop the plan; it gives an unavailable item that shows the error. The
    // next check handles a read that worked but reports the measure as unavailable.
    if (!reading) {
        item.state = State::unavailable;
        item.note = base::format_core_error(reading.error());
        item.selected = false;
        return item;
    }
    if (reading->unavailable) {
        item.state = State::unavailable;
        item.note = *reading->unavailable;
        item.selected = false;
        return item;
    }
    item.current = system::describe_measure_value(m.id, reading->value);
    // Without a target the field stays empty.
    if (auto target = system::measure_target(m.id, reading->value))
        item.target = system::describe_measure_value(m.id, *target);
    // Already optimized measures stay in the plan for display but are not preselected.
    if (system::is_measure_optimized(m.id, reading->value)) {
        item.state = State::already;
        item.selected = false;
    }
    return item;
}

// Returns nothing for keep, so such a rule never shows up in a plan. An optional rule is planned
// like close, except that it starts unselected and is marked optional.
std::optional<PlanItem> plan_program_item(Engine& engine, const ProgramRule& rule,
                                          const std::vector<system::ProcessEntry>& processes) {
    if (rule.behavior == Behavior::keep)
        return std::nullopt;
    PlanItem item{.key = program_step_key(rule),
                  .title = rule.name,
                  .current = "Läuft nicht",
                  .selected = rule.behavior != Behavior::optional,
                  .optional = rule.behavior == Behavior::optional};
    // WSL is asked for through wsl_running instead of the process list, so this branch must come
    // before find_program. It always plans an end, which fits validate_profile refusing a start
    // rule for it.
    if (rule.exe == "wsl") {
        item.target = "Beendet";
        item.risk = system::Risk::medium;
        item.note = "Alles in WSL wird beendet und danach nicht automatisch neu gestartet.";
        if (!wsl_running(engine)) {
            item.state = State::already;
            item.selected = false;
            return item;
        }
        item.current = "Läuft";
        // Checked only once WSL is known to run; otherwise the item is already done and needs no
        // block.
        if (system::find_program(processes, "Docker Desktop.exe", std::nullopt)) {
            item.state = State::blocked;
            item.note = "Wird ausgelassen, weil Docker Desktop läuft.";
            item.selected = false;
        }
        return item;
    }

    // The count and memory cover the whole match, so 524288000 bytes in 3 processes read as 3
    // Prozesse, 500 MB.
    auto running = system::find_program(processes, rule.exe, rule.hint);
    if (running)
        item.current = fmt::format("Läuft ({} Prozesse, {} MB)", running->pids.size(), running->memory / 1048576);
    if (rule.behavior == Behavior::start) {
        item.target = "Gestartet";
        if (running) {
            item.state = State::already;
            // The place is looked up only if the program isn't running, because a running one
            // needs no start.
            item.selected = false;
        } else if (!locate_program(engine, rule.exe)) {
            item.state = State::unavailable;
            item.note = "Programm nicht gefunden. Einmal von Hand starten, dann merkt sich Pelvaro den Ort.";
            item.selected = false;
        }
        return item;
    }
    item.target = "Beendet";
    if (!running) {
        item.state = State::already;
        // The order matters: a protected program is blocked first, then one that started this app,
        // since ending it would end the app too. What remains is a real change, and a program of
        // unknown class gets medium risk instead of low.
        item.selected = false;
    } else if (running->program_class == system::ProgramClass::protected_) {
        item.state = State::blocked;
        item.note = running->note;
        item.selected = false;
    } else if (system::started_this_app(processes, running->pids)) {
        item.state = State::blocked;
        item.note = "Hat Pelvaro gestartet und würde es mit beenden.";
        item.selected = false;
    } else {
        item.note = running->note;
        item.risk = running->program_class == system::ProgramClass::unknown ? system::Risk::medium : system::Risk::low;
    }
    return item;
}

// Measures come first in catalogue order, whatever their order in the profile, followed by the
// programs with starts last. An id that the catalogue lacks adds no item.
Result<Plan> build_plan(Engine& engine, store::Database& db, const Profile& profile) {
    // Read first, so a database error ends the call before any measure or process is examined.
    auto active = TRY(active_session(db));
    Plan plan;
    for (const auto& m : system::measure_catalogue())
        if (measure_ref_enabled(profile, m.id))
            plan.items.push_back(plan_measure_item(m));
    // One scan serves all rules, so their items describe the same moment.
    auto processes = scan_engine_processes(engine);
    for (const auto& rule : program_rule_order(profile.programs))
        if (auto item = plan_program_item(engine, rule, processes))
            plan.items.push_back(std::move(*item));
    plan.profile_id = profile.id;
    plan.profile_name = profile.name;
    // Ties the plan to the profile's measures, programs and restore options as they were when it
    // was built.
    plan.fingerprint = compute_fingerprint(profile);
    if (active)
        plan.replaces = active->profile_name;
    return plan;
}

// Keeps the plan's order, not the order of the keys. A key that is unknown or belongs to an item
// in another state is ignored, so a blocked step can't be run by naming it.
std::vector<PlanItem> select_plan_steps(const std::vector<PlanItem>& items, const std::vector<std::string>& selected) {
    std::vector<PlanItem> steps;
    for (const auto& item : items)
        if (item.state == State::change && std::ranges::find(selected, item.key) != selected.end())
            steps.push_back(item);
    return steps;
}

// Picks the keys for a run without choices by the user: preselected changes that need no admin
// rights. Optional programs drop out because they start unselected.
std::vector<std::string> select_auto_steps(const std::vector<PlanItem>& items) {
    std::vector<std::string> keys;
    for (const auto& item : items)
        if (item.selected && !item.admin && item.state == State::change)
            keys.push_back(item.key);
    return keys;
}

// First holds the admin steps, second the others. Both keep the order of the input, so starts
// still follow closes within each half.
std::pair<std::vector<PlanItem>, std::vector<PlanItem>> split_admin_steps(const std::vector<PlanItem>& items) {
    std::pair<std::vector<PlanItem>, std::vector<PlanItem>> split;
    for (const auto& item : items)
        (item.admin ? split.first : split.second).push_back(item);
    return split;
}

} // namespace pelvaro::engine
