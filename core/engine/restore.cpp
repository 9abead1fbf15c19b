/*
 * Undoes what a session changed: restarts closed programs and writes measures back to their
 * original values. restore_session walks the items and hands them to restore_program_item or
 * restore_measure_items, with the admin measures held back for one batch at the end. Outcomes are
 * stored as item statuses, so a returned error means that the bookkeeping failed, not that a value
 * could not be restored.
 */
#include "core/engine/restore.hpp"

#include <fmt/format.h>

#include "core/engine/profile_store.hpp"
#include "core/store/log.hpp"
#include "core/system/helper/admin_helper.hpp"
#include "core/system/measures/measures.hpp"

namespace pelvaro::engine {
namespace {

using base::json::json_equal;
using base::json::Value;

// Splits at the first bar: "program:brave.exe|" has it at index 17, giving the nine characters
// "brave.exe" and no hint. A ref without the prefix or the bar comes back whole as the name.
std::pair<std::string, std::optional<std::string>> split_program_ref(std::string_view ref) {
    constexpr std::string_view kPrefix = "program:";
    auto bar = ref.find('|');
    if (!ref.starts_with(kPrefix) || bar == std::string_view::npos)
        return {std::string(ref), std::nullopt};
    auto exe = ref.substr(kPrefix.size(), bar - kPrefix.size());
    auto hint = ref.substr(bar + 1);
    return {std::string(exe), hint.empty() ? std::nullopt : std::optional<std::string>(hint)};
}

// The current value, with an unavailable reading counting as null.
Result<Value> current_value(std::string_view ref, const Value& hint) {
    auto reading = TRY(system::read_measure(ref, hint));
    return reading.value;
}

} // namespace

// Finds changes that were recorded as failed although the applied value is in effect, so they need
// undoing too. A null original leaves nothing to go back to, and an unreadable value counts as not
// in place.
bool failed_change_in_place(const SessionItem& item) {
    if (item.kind != "measure" || item.status != "failed" || item.original.is_null())
        return false;
    auto reading = system::read_measure(item.ref, item.applied);
    return reading && json_equal(reading->value, item.applied);
}

// The order of the checks matters: started programs and WSL are settled before the original is
// read as launch data.
Result<void> restore_program_item(Engine& engine, store::Database& db, const SessionItem& item, bool restart) {
    if (item.applied == "started")
        return set_item_status(db, item.id, "kept",
                               "Bleibt geöffnet. Pelvaro schließt beim Zurücksetzen keine Programme.");
    if (item.original == "wsl")
        return set_item_status(db, item.id, "kept", "WSL startet bei der nächsten Nutzung von selbst.");
    if (!restart)
        return set_item_status(db, item.id, "kept", "Neustart ist im Profil ausgeschaltet.");
    Launch launch;
    if (!system::read_json(item.original, launch))
        return set_item_status(db, item.id, "restore_failed", "Der Programmort ist nicht bekannt.");
    auto [exe, hint] = split_program_ref(item.ref);
    // Looked up before launching, so that a program the user has reopened does not get a second
    // instance.
    if (system::find_program(scan_engine_processes(engine), exe, hint))
        return set_item_status(db, item.id, "restored", "Läuft bereits.");
    auto launched = system::launch_program(launch);
    if (launched) {
        store::log_info(db, "Programme", fmt::format("{} neu gestartet", item.title));
        return set_item_status(db, item.id, "restored", "Neu gestartet.");
    }
    auto text = base::format_core_error(launched.error());
    store::log_warn(db, "Programme", fmt::format("{}: {}", item.title, text));
    return set_item_status(db, item.id, "restore_failed", text);
}

// With original 1 and applied 0, a current 1 is marked restored without a write, 0 is written
// back, and 2 becomes a conflict unless force is set. The caller must have separated admin
// measures from the others, since via_helper holds for the whole list.
Result<void> restore_measure_items(Engine& engine, store::Database& db, const std::vector<SessionItem>& items,
                                   bool via_helper, bool force) {
    std::vector<const SessionItem*> writes;
    for (const auto& item : items) {
        auto current = current_value(item.ref, item.original);
        if (!current) {
            TRY(set_item_status(db, item.id, "restore_failed", base::format_core_error(current.error())));
            continue;
        }
        if (json_equal(*current, item.original)) {
            TRY(set_item_status(db, item.id, "restored", "Ursprünglicher Wert ist gesetzt."));
            continue;
        }
        if (force || json_equal(*current, item.applied)) {
            writes.push_back(&item);
            continue;
        }
        TRY(set_item_status(db, item.id, "conflict",
                            fmt::format("Wurde inzwischen geändert (jetzt: {}) und deshalb nicht überschrieben.",
                                        system::describe_measure_value(item.ref, *current))));
        store::log_warn(db, "Optimierung", fmt::format("{}: Konflikt, nicht überschrieben.", item.title));
    }
    if (writes.empty())
        return {};

    // Runs parallel to writes: the outcome at index i belongs to the item at index i.
    std::vector<Result<void>> outcomes;
    if (via_helper) {
        std::vector<system::HelperItem> batch;
        for (const auto* item : writes)
            batch.emplace_back(item->ref, item->original);
        outcomes = system::run_elevated(engine.helper_path, batch);
    } else {
        for (const auto* item : writes)
            outcomes.push_back(system::apply_measure(item->ref, item->original));
    }

    for (std::size_t i = 0; i < writes.size(); ++i) {
        const auto& item = *writes[i];
        // An outcome that is absent counts as success for the moment, because the reading below
        // decides: restored is recorded just when the value really equals the original.
        Result<void> outcome = i < outcomes.size() ? std::move(outcomes[i]) : Result<void>{};
        if (outcome) {
            auto now = current_value(item.ref, item.original);
            if (!now)
                outcome = base::fail(std::move(now).error());
            else if (!json_equal(*now, item.original))
                outcome = base::fail(base::message_error("Der ursprüngliche Wert wurde nicht übernommen."));
        }
        if (outcome) {
            TRY(set_item_status(db, item.id, "restored", "Ursprünglicher Wert wiederhergestellt."));
            store::log_info(
                db, "Optimierung",
                fmt::format("{}: zurück auf {}", item.title, system::describe_measure_value(item.ref, item.original)));
        } else {
            auto text = base::format_core_error(outcome.error());
            TRY(set_item_status(db, item.id, "restore_failed", text));
            store::log_error(db, "Optimierung", fmt::format("{}: {}", item.title, text));
        }
    }
    return {};
}

Result<SessionReport> restore_session(Engine& engine, store::Database& db, std::string_view session_id,
                                      bool before_switch) {
    auto session = TRY(load_session(db, session_id));
    auto profile = get_profile(db, session.profile_id);
    // The profile may have been deleted since; programs are then restarted.
    bool restart = profile ? profile->restart_programs : true;
    auto items = TRY(load_session_items(db, session_id));

    std::vector<SessionItem> admin_batch;
    // Backwards, so that the latest change is undone first. Items marked failed are taken along if
    // their change is in effect after all.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!is_restorable(*it) && !failed_change_in_place(*it))
            continue;
        if (it->kind == "program")
            TRY(restore_program_item(engine, db, *it, restart));
        else if (system::measure_needs_admin(it->ref))
            admin_batch.push_back(*it);
        else
            TRY(restore_measure_items(engine, db, {*it}, false, false));
    }
    // After the loop, so the helper is called once for the batch. An empty batch returns before
    // reaching it.
    TRY(restore_measure_items(engine, db, admin_batch, true, false));

    auto report = TRY(finish_session(db, session_id));
    // Counted from the finished report. Items with status kept appear in neither number.
    int restored = 0, open = 0;
    for (const auto& item : report.items) {
        restored += item.status == "restored";
        open += item.status == "conflict" || item.status == "restore_failed";
    }
    auto text = fmt::format("{}: „{}“, {} wiederhergestellt, {} offen.",
                            before_switch ? "Vor dem Wechsel zurückgesetzt" : "Zurückgesetzt", session.profile_name,
                            restored, open);
    if (open > 0)
        store::log_warn(db, "Profil", text);
    else
        store::log_info(db, "Profil", text);
    return report;
}

} // namespace pelvaro::engine
