/*
 * Describes a plan, the preview of what a profile would do to the system, and the functions that
 * build and filter it. build_plan fills the items, the caller shows them as JSON, and the
 * selection functions match items by key and state. Items are copied, so a selection stays valid
 * after the plan is gone.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/profile.hpp"
#include "core/system/measures/measure_catalogue.hpp"

namespace pelvaro::engine {

// Only change leads to a step; the other three are there to be shown.
enum class PlanItemState { change, already, unavailable, blocked };
std::string_view plan_item_state_word(PlanItemState state);

struct PlanItem {
    // Identifies the item in selections, such as measure: followed by the measure's id.
    std::string key;
    std::string title;
    std::string current;
    std::string target;
    PlanItemState state = PlanItemState::change;
    // The effect or a remark; for blocked and unavailable items the reason.
    std::string note;
    system::Risk risk = system::Risk::low;
    bool admin = false;
    bool reboot = false;
    // Preselection only. select_plan_steps goes by the keys it is given, select_auto_steps by this
    // flag.
    bool selected = true;
    bool optional = false;
};

struct Plan {
    std::string profile_id;
    std::string profile_name;
    std::string fingerprint;
    // Name of the profile whose session is active while planning; empty if there is none.
    std::optional<std::string> replaces;
    std::vector<PlanItem> items;
};

base::json::Value write_json(const PlanItem& item);
base::json::Value write_json(const Plan& plan);

Result<Plan> build_plan(Engine& engine, store::Database& db, const Profile& profile);
PlanItem plan_measure_item(const system::MeasureDef& measure);
// Gives no item for a rule that keeps its program.
std::optional<PlanItem> plan_program_item(Engine& engine, const ProgramRule& rule,
                                          const std::vector<system::ProcessEntry>& processes);
bool measure_ref_enabled(const Profile& profile, std::string_view id);
// Every rule that starts a program comes after every other, each group in the profile's order.
std::vector<ProgramRule> program_rule_order(const std::vector<ProgramRule>& rules);
std::vector<PlanItem> select_plan_steps(const std::vector<PlanItem>& items, const std::vector<std::string>& selected);
std::vector<std::string> select_auto_steps(const std::vector<PlanItem>& items);
std::pair<std::vector<PlanItem>, std::vector<PlanItem>> split_admin_steps(const std::vector<PlanItem>& items);

} // namespace pelvaro::engine
