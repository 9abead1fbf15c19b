/*
 * Carries out the chosen steps of a profile and records them in a session so that they can be
 * undone. run_activation checks the profile, restores a session that is still active, builds the
 * plan and then applies the ordinary steps one by one and the elevated measures last, in one
 * batch. A change is stored as a "pending" item with its original value before it is made, and the
 * item then turns "applied" or "failed". A change that fails is noted on its item and the run goes
 * on, while a failed database write ends the run with an error.
 */
#include "core/engine/activation.hpp"

#include <fmt/format.h>

#include <mutex>

#include "core/engine/plan.hpp"
#include "core/engine/profile_store.hpp"
#include "core/engine/restore.hpp"
#include "core/store/log.hpp"
#include "core/store/settings.hpp"
#include "core/system/helper/admin_helper.hpp"
#include "core/system/measures/measures.hpp"

namespace pelvaro::engine {
namespace {

using base::json::Value;

// Marks a plan step as a measure; the rest of the step's key is the measure's id.
constexpr std::string_view kMeasurePrefix = "measure:";

} // namespace

// The original tells what a restore has to work with: the Launch of a closed program, "wsl" for
// WSL, and null for a program that was started.
Result<std::int64_t> record_program_item(store::Database& db, std::string_view session_id, std::string_view key,
                                         const ProgramRule& rule, const Value& original, std::string_view applied,
                                         std::string_view status, std::string_view message) {
    return add_session_item(db, session_id, "program", key, rule.name, original, Value(std::string(applied)), status,
                            message);
}

// A program that failed is a normal result here: its error text goes into the item and the log. An
// error comes back only when the item's status cannot be stored.
Result<void> finish_program_item(store::Database& db, const ProgramRule& rule, std::int64_t item_id,
                                 const Result<std::string>& outcome) {
    if (outcome) {
        TRY(set_item_status(db, item_id, "applied", *outcome));
        store::log_info(db, "Programme", fmt::format("{}: {}", rule.name, *outcome));
        return {};
    }
    auto text = base::format_core_error(outcome.error());
    TRY(set_item_status(db, item_id, "failed", text));
    store::log_warn(db, "Programme", fmt::format("{}: {}", rule.name, text));
    return {};
}

// Runs in three passes over the same list: record all, apply all, then check each. Recording first
// means every original is stored before the first setting changes.
Result<void> apply_measure_items(Engine& engine, store::Database& db, std::string_view session_id,
                                 const std::vector<std::string>& ids, bool admin) {
    struct Pending {
        std::int64_t item;
        std::string id;
        std::string title;
        Value target;
    };
    std::vector<Pending> pending;
    for (const auto& id : ids) {
        auto title = item_title(id);
        auto reading = system::read_measure(id);
        // The target can depend on the current value. A read error is passed on as the target's
        // error, so one check covers both.
        auto target = reading ? system::measure_target(id, reading->value) : Result<Value>(base::fail(reading.error()));
        if (!target) {
            // Without a target there is nothing to apply. The measure is listed as failed, and the
            // others still go ahead.
            TRY(add_session_item(db, session_id, "measure", id, title, nullptr, nullptr, "failed",
                                 base::format_core_error(target.error())));
            continue;
        }
        // recorded before anything is written, so a crash from here on leaves the original behind
        auto item = TRY(add_session_item(db, session_id, "measure", id, title, reading->value, *target, "pending", ""));
        pending.push_back({item, id, std::move(title), std::move(*target)});
    }

    // Matched to pending by index, so both branches must keep its order.
    std::vector<Result<void>> outcomes;
    if (admin) {
        std::vector<system::HelperItem> batch;
        for (const auto& p : pending)
            batch.emplace_back(p.id, p.target);
        // All elevated measures go to the helper in a single call.
        outcomes = system::run_elevated(engine.helper_path, batch);
    } else {
        for (const auto& p : pending)
            outcomes.push_back(system::apply_measure(p.id, p.target));
    }

    for (std::size_t i = 0; i < pending.size(); ++i) {
        const auto& p = pending[i];
        // An item for which no outcome came back is first taken as done; reading the value back
        // then decides.
        Result<void> outcome = i < outcomes.size() ? std::move(outcomes[i]) : Result<void>{};
        if (outcome) {
            // A reported success is not enough: the item counts as applied only if the value read
            // now equals the target.
            auto now = system::read_measure(p.id, p.target);
            if (!now)
                outcome = base::fail(std::move(now).error());
            else if (!base::json::json_equal(now->value, p.target))
                outcome = base::fail(base::message_error("Windows hat den neuen Wert nicht übernommen."));
        }
        if (outcome) {
            TRY(set_item_status(db, p.item, "applied", ""));
            store::log_info(db, "Optimierung",
                            fmt::format("{}: {}", p.title, system::describe_measure_value(p.id, p.target)));
        } else {
            auto text = base::format_core_error(outcome.error());
            TRY(set_item_status(db, p.item, "failed", text));
            store::log_error(db, "Optimierung", fmt::format("{}: {}", p.title, text));
        }
    }
    return {};
}

// Covers three cases: shutting WSL down, starting a program and closing one. A program that cannot
// be started or closed is recorded as failed and does not stop the activation.
Result<void> apply_program_rule(Engine& engine, store::Database& db, std::string_view session_id,
                                const ProgramRule& rule, std::uint32_t close_timeout_seconds) {
    auto key = program_step_key(rule);
    // Tested before the behavior, so the name "wsl" leads to a shutdown whatever the rule's
    // behavior says.
    if (rule.exe == "wsl") {
        auto item = TRY(record_program_item(db, session_id, key, rule, Value("wsl"), "closed", "pending", ""));
        auto shut = shutdown_wsl();
        return finish_program_item(
            db, rule, item, shut ? Result<std::string>("WSL beendet") : Result<std::string>(base::fail(shut.error())));
    }
    if (rule.behavior == Behavior::start) {
        // Looked up before recording, so a program that is not found goes straight to "failed" and
        // never stands as "pending".
        auto place = locate_program(engine, rule.exe);
        if (!place) {
            TRY(record_program_item(db, session_id, key, rule, nullptr, "started", "failed",
                                    "Programm nicht gefunden."));
            return {};
        }
        auto item = TRY(record_program_item(db, session_id, key, rule, nullptr, "started", "pending", ""));
        auto launched = system::launch_program(*place);
        return finish_program_item(db, rule, item,
                                   launched ? Result<std::string>("Gestartet")
                                            : Result<std::string>(base::fail(launched.error())));
    }

    auto running = system::find_program(scan_engine_processes(engine), rule.exe, rule.hint);
    // A program that is not running leaves no item, as there is nothing to close or to bring back.
    if (!running)
        return {};
    // Path and app id have to be taken while the program still runs; they are what is needed to
    // start it again.
    auto original = system::write_json(Launch{running->path, running->app_id});
    auto item = TRY(record_program_item(db, session_id, key, rule, original, "closed", "pending", ""));
    // the waits go by the database's clock, the one clock the engine is handed
    auto closed =
        system::close_running_program(rule.exe, rule.hint, std::chrono::seconds(close_timeout_seconds), db.clock());
    Result<std::string> outcome = [&]() -> Result<std::string> {
        if (!closed)
            return base::fail(closed.error());
        // A true value means that a window stayed open. The program was not forced to end, so the
        // item fails with that explanation.
        if (*closed)
            return base::fail(base::message_error(
                "Ein Fenster ist noch offen, etwa wegen einer Speichern-Abfrage. Es wurde nichts erzwungen."));
        // The figures come from the scan made before closing; 1048576 bytes make one MB, rounded
        // down.
        return fmt::format("Beendet ({} Prozesse, {} MB)", running->pids.size(), running->memory / 1048576);
    }();
    return finish_program_item(db, rule, item, outcome);
}

Result<SessionReport> run_activation(Engine& engine, store::Database& db, std::string_view profile_id,
                                     std::string_view fingerprint, const std::vector<std::string>& selected,
                                     std::string_view trigger) {
    // Held to the end, so two activations on the same engine cannot mix their changes.
    std::lock_guard lock(engine.engine_lock);
    auto profile = TRY(get_profile(db, profile_id));
    // The selection was made against a certain state of the profile. If the fingerprint differs,
    // the chosen keys may no longer mean the same changes, so nothing is touched.
    if (compute_fingerprint(profile) != fingerprint)
        return base::fail(
            base::message_error("Das Profil wurde inzwischen geändert. Bitte die Änderungen erneut prüfen."));
    // Has to come before the plan is built. Otherwise the new session would record the old
    // session's changed values as originals, and a later restore would return to those.
    if (auto active = TRY(active_session(db)))
        TRY(restore_session(engine, db, active->id, true));

    auto plan = TRY(build_plan(engine, db, profile));
    auto steps = select_plan_steps(plan.items, selected);
    auto session_id = TRY(start_session(db, profile.id, profile.name, trigger));
    store::log_info(db, "Profil",
                    fmt::format("Aktiviere „{}“ mit {} Änderungen ({}).", profile.name, steps.size(), trigger));
    auto [admin_steps, other_steps] = split_admin_steps(steps);
    auto close_timeout = store::load_settings(db).close_timeout_seconds;

    for (const auto& step : other_steps) {
        if (step.key.starts_with(kMeasurePrefix)) {
            // Ordinary measures go one at a time, so each is applied and checked before the next
            // step starts.
            TRY(apply_measure_items(engine, db, session_id, {step.key.substr(kMeasurePrefix.size())}, false));
            continue;
        }
        // Steps carry only a key, so the rule is found by computing the key of each rule again. A
        // step without a match is passed over.
        auto rule = std::ranges::find_if(profile.programs,
                                         [&](const ProgramRule& r) { return program_step_key(r) == step.key; });
        if (rule != profile.programs.end())
            TRY(apply_program_rule(engine, db, session_id, *rule, close_timeout));
    }
    // Collected first, so that apply_measure_items can hand them to the helper together.
    std::vector<std::string> admin_ids;
    for (const auto& step : admin_steps)
        if (step.key.starts_with(kMeasurePrefix))
            admin_ids.push_back(step.key.substr(kMeasurePrefix.size()));
    if (!admin_ids.empty())
        TRY(apply_measure_items(engine, db, session_id, admin_ids, true));

    // The counts come from the stored items, so they agree with what the session shows later.
    auto report = TRY(load_session_report(db, session_id));
    int applied = 0, failed = 0;
    for (const auto& item : report.items) {
        // Each comparison adds 1 or 0; an item with another status enters neither count.
        applied += item.status == "applied";
        failed += item.status == "failed";
    }
    auto text = fmt::format("„{}“ ist aktiv: {} ausgeführt, {} fehlgeschlagen.", profile.name, applied, failed);
    if (failed > 0)
        store::log_warn(db, "Profil", text);
    else
        store::log_info(db, "Profil", text);
    return report;
}

} // namespace pelvaro::engine
