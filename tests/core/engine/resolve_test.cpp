/*
 * Runs whole activations on a simulated Windows, changes values behind the engine's back and
 * checks how the open items are closed. An item becomes a conflict when the current value is
 * neither the one recorded before nor the one applied. It can then be forced back or kept one at a
 * time, reset together with its group, or met again by the single switches. The tests read the
 * results from the stored sessions and from the simulated system. Their steps build on each other,
 * since each leaves items and values that the next one needs.
 */
#include "core/engine/resolve.hpp"

#include <gtest/gtest.h>

#include "core/engine/activation.hpp"
#include "core/engine/restore.hpp"
#include "core/engine/switches.hpp"
#include "core/store/log.hpp"
#include "core/system/measures/measures.hpp"
#include "tests/support/engine_fixture.hpp"

namespace pelvaro::engine {
namespace {

using base::json::Value;
using test::error_text;
using test::must;

// Tests write EnableTransparency under this key through vokt_sim, bypassing the engine, so the
// stored items know nothing of the change.
const char* kPersonalize = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

class Resolve : public test::EngineFixture {
protected:
    // Activates a profile with exactly these measures, all selected.
    SessionReport activate(std::string name, std::vector<std::string> ids) {
        // Each id appears twice: as an enabled measure in the profile and as a selected key with
        // the prefix "measure:", such as "measure:power.plan". With an empty list the session
        // starts without items.
        auto p = new_default_profile(name, "", "bolt", "#8B5CF6", "custom");
        for (auto& id : ids)
            p.measures.push_back({id, true});
        // The profile returned by the store replaces the local one, so the id and the fingerprint
        // passed to the activation both belong to the stored form.
        p = must(store_profile(*db, p, false));
        std::vector<std::string> keys;
        for (auto& id : ids)
            keys.push_back("measure:" + id);
        return must(run_activation(*engine, *db, p.id, compute_fingerprint(p), keys, "Von Hand"));
    }
    SessionReport restore(const std::string& id) {
        // The lock covers only this call. It is free again when the helper returns, before the
        // tests go on to resolve or reset calls, which they make without holding it.
        std::lock_guard lock(engine->engine_lock);
        return must(restore_session(*engine, *db, id, false));
    }
    Value transparency() { return must(system::read_measure("win.transparency")).value; }
};

TEST_F(Resolve, KeepOrForceAConflict) {
    auto session = activate("Eins", {"win.transparency"});
    // The original is 1 and the activation applied 0. The value 2 matches neither, so the restore
    // leaves it alone and the session ends up partial.
    ASSERT_EQ(vokt_sim({"reg", "set", kPersonalize, "EnableTransparency", "dword", "2"}), 0);
    auto partial = restore(session.session.id);
    ASSERT_EQ(partial.session.status, "partial");
    auto item = partial.items[0].id;

    // An unknown id is answered with an error and leaves the real conflict open for the next call.
    EXPECT_EQ(error_text(resolve_session_item(*engine, *db, 9999, false)), "Eintrag nicht gefunden.");
    // With true the original 1 is written over the foreign 2. That was the session's last open
    // item, so the session moves from partial to restored as well.
    auto forced = must(resolve_session_item(*engine, *db, item, true));
    EXPECT_EQ(forced.items[0].status, "restored");
    EXPECT_EQ(forced.items[0].message, "Ursprünglicher Wert wiederhergestellt.");
    EXPECT_EQ(forced.session.status, "restored");
    EXPECT_EQ(transparency(), Value::array({1}));
    // A conflict can be decided once; after the forced restore the item is closed and even keeping
    // the value is refused.
    EXPECT_EQ(error_text(resolve_session_item(*engine, *db, item, false)), "Dieser Punkt ist nicht mehr offen.");

    auto second = activate("Zwei", {"win.transparency"});
    ASSERT_EQ(vokt_sim({"reg", "set", kPersonalize, "EnableTransparency", "dword", "2"}), 0);
    auto again = restore(second.session.id);
    // With false nothing is written and the item becomes kept. A kept item counts as settled, so
    // the session reads restored although Windows still holds 2.
    auto kept = must(resolve_session_item(*engine, *db, again.items[0].id, false));
    EXPECT_EQ(kept.items[0].status, "kept");
    EXPECT_EQ(kept.items[0].message, "Aktueller Wert wurde behalten.");
    EXPECT_EQ(kept.session.status, "restored");
    EXPECT_EQ(transparency(), Value::array({2})) << "Windows untouched";
}

TEST_F(Resolve, TwoSessionsFormOneOriginAndResetEndsBothAlike) {
    auto a = activate("A", {"power.plan"});
    // someone else picks the power saver; A's restore leaves a conflict
    ASSERT_EQ(vokt_sim({"power", "active", "a1841308-3541-4fab-bc81-f71556f20b4a"}), 0);
    EXPECT_EQ(restore(a.session.id).session.status, "partial");
    auto b = activate("B", {"power.plan"}); // records the power saver as its original

    // Both sessions touched the same measure, and both items are open: A's as a conflict, B's as
    // applied. They therefore form one group with two items.
    auto groups = must(collect_origins(*db));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].items.size(), 2u);
    auto origin = origin_to_item(groups[0]);
    ASSERT_TRUE(origin);
    // B's own original is the power saver, which was set between the two sessions. Taking the
    // earliest item leads back to the state before A.
    EXPECT_EQ(origin->original, "Ausbalanciert") << "the first session's original";
    // The current plan is the one B applied, so the group does not count as changed from outside
    // and can be reset without being released.
    EXPECT_FALSE(origin->foreign);

    // The empty list releases no foreign values. One line comes back for the group, not one for
    // each of its two items.
    auto lines = must(reset_to_origins(*engine, *db, {}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ok);
    // The system is read back by the plan's GUID, while the origin above carries its display name.
    EXPECT_EQ(must(system::read_measure("power.plan")).value, "381b4222-f694-41f0-9685-ff5bb260df2e");
    auto a_item = must(load_session_items(*db, a.session.id))[0];
    auto b_item = must(load_session_items(*db, b.session.id))[0];
    EXPECT_EQ(a_item.status, "restored");
    EXPECT_EQ(b_item.status, "restored");
    // Both items end with the same message, although one was a conflict and the other applied
    // before the reset.
    EXPECT_EQ(a_item.message, b_item.message);
    EXPECT_EQ(must(load_session(*db, a.session.id)).status, "restored");
    EXPECT_FALSE(must(active_session(*db))) << "after a reset no profile is active";
}

TEST_F(Resolve, ResetLeavesForeignChangesUnlessReleased) {
    // Two measures in one session let the reset succeed for one and hold back for the other.
    auto session = activate("Fremd", {"win.transparency", "overlay.gamebar"});
    ASSERT_EQ(vokt_sim({"reg", "set", kPersonalize, "EnableTransparency", "dword", "2"}), 0);
    auto lines = must(reset_to_origins(*engine, *db, {}));
    ASSERT_EQ(lines.size(), 1u) << "only the game bar is reported";
    EXPECT_EQ(lines[0].title, "Xbox Game Bar nicht per Controller öffnen");
    auto items = must(load_session_items(*db, session.session.id));
    // The item is looked up by its ref, so the test does not depend on the order of the two
    // measures.
    auto transparency_item = *std::ranges::find(items, "win.transparency", &SessionItem::ref);
    EXPECT_EQ(transparency_item.status, "conflict");
    // The message shows the current value as display text: the foreign 2 reads as "An", just as a
    // 1 would.
    EXPECT_EQ(transparency_item.message, "Wurde inzwischen geändert (jetzt: An) und deshalb nicht überschrieben.");
    EXPECT_EQ(must(load_session(*db, session.session.id)).status, "partial");
    EXPECT_EQ(transparency(), Value::array({2}));

    // Naming the ref allows the reset to overwrite the foreign 2 with the original 1. The game bar
    // was restored in the first run and is no longer open, so only one line comes back.
    auto released = must(reset_to_origins(*engine, *db, {"win.transparency"}));
    ASSERT_EQ(released.size(), 1u);
    EXPECT_TRUE(released[0].ok);
    EXPECT_EQ(transparency(), Value::array({1}));
    EXPECT_EQ(must(store::query_log(*db, std::nullopt, "Zurücksetzen beendet", 1))[0].message,
              "Zurücksetzen beendet: 1 wiederhergestellt, 0 fehlgeschlagen.");
}

TEST_F(Resolve, NothingOpenStillFinishesTheActiveSession) {
    // With no measures there is nothing to write back and the report is empty, yet the session is
    // still closed. Otherwise the profile would go on counting as active.
    auto session = activate("Leer", {});
    EXPECT_TRUE(must(reset_to_origins(*engine, *db, {})).empty());
    EXPECT_EQ(must(load_session(*db, session.session.id)).status, "restored");
}

// Goes through the switches in one long sequence in which each block depends on the one before, so
// the calls can't be reordered freely.
TEST_F(Resolve, SingleSwitches) {
    EXPECT_EQ(error_text(measure_off(*engine, *db, "win.transparency")), "Dafür ist keine Änderung gespeichert.");
    auto on = must(measure_on(*engine, *db, "win.transparency"));
    EXPECT_EQ(on.status, "applied");
    // Single switches are collected under the fixed session id "manual", not in a new session for
    // each measure.
    EXPECT_EQ(must(load_session(*db, "manual")).profile_name, "Einzelne Optimierungen");
    EXPECT_EQ(error_text(measure_on(*engine, *db, "win.transparency")), "Diese Maßnahme ist bereits eingeschaltet.");
    EXPECT_EQ(error_text(measure_on(*engine, *db, "rec.background")),
              "Dieser Zustand ist schon gesetzt, es gibt nichts zu ändern.");

    // The switch-on applied 0. The outside change to 2 makes the switch-off report a conflict
    // instead of overwriting it.
    ASSERT_EQ(vokt_sim({"reg", "set", kPersonalize, "EnableTransparency", "dword", "2"}), 0);
    auto off = must(measure_off(*engine, *db, "win.transparency"));
    EXPECT_EQ(off.status, "conflict");
    EXPECT_EQ(error_text(measure_on(*engine, *db, "win.transparency")), "Diese Maßnahme ist bereits eingeschaltet.")
        << "a conflict is still open";
    // Keeping the value closes the conflict. Without this step the next measure_on would be
    // refused as already switched on.
    must(resolve_session_item(*engine, *db, off.id, false));

    // switched on again, set back by hand, switched off: restored without writing
    ASSERT_EQ(vokt_sim({"reg", "set", kPersonalize, "EnableTransparency", "dword", "1"}), 0);
    must(measure_on(*engine, *db, "win.transparency"));
    ASSERT_EQ(vokt_sim({"reg", "set", kPersonalize, "EnableTransparency", "dword", "1"}), 0);
    auto by_hand = must(measure_off(*engine, *db, "win.transparency"));
    EXPECT_EQ(by_hand.status, "restored");
    EXPECT_EQ(by_hand.message, "Ursprünglicher Wert ist gesetzt.");

    // a measure of the active profile
    activate("Aktiv", {"overlay.gamebar"});
    EXPECT_EQ(error_text(measure_on(*engine, *db, "overlay.gamebar")),
              "Diese Maßnahme gehört gerade zum aktiven Profil. Bitte zuerst das Profil deaktivieren.");
    EXPECT_EQ(error_text(measure_off(*engine, *db, "overlay.gamebar")),
              "Diese Maßnahme gehört gerade zum aktiven Profil.");

    // a refused helper leaves a failed item that can be switched again
    sim->decline_elevations(1);
    EXPECT_EQ(error_text(measure_on(*engine, *db, "gpu.hags")), "Die Adminabfrage wurde abgelehnt.");
    EXPECT_EQ(error_text(measure_off(*engine, *db, "gpu.hags")), "Dafür ist keine Änderung gespeichert.")
        << "the refused switch-on changed nothing";
    EXPECT_EQ(must(measure_on(*engine, *db, "gpu.hags")).status, "applied");
}

// The helper dies right after writing: switching on fails, yet the value is set, so switching off
// puts the original back.
TEST_F(Resolve, SwitchingOffUndoesAFailedSwitchOnThatTookEffect) {
    // The original is read instead of written into the test, so the checks hold whatever value the
    // fixture starts with.
    auto original = must(system::read_measure("gpu.hags")).value;
    sim->crash_after_changes(1);
    EXPECT_EQ(error_text(measure_on(*engine, *db, "gpu.hags")), "Der Admin-Helfer wurde unerwartet beendet.");
    EXPECT_NE(must(system::read_measure("gpu.hags")).value, original) << "written before the helper died";

    // Unlike the switch-on after a declined elevation, this failed one can be switched off,
    // because the value did change.
    auto off = must(measure_off(*engine, *db, "gpu.hags"));
    EXPECT_EQ(off.status, "restored");
    EXPECT_EQ(off.message, "Ursprünglicher Wert wiederhergestellt.");
    EXPECT_EQ(must(system::read_measure("gpu.hags")).value, original);
    EXPECT_EQ(error_text(measure_off(*engine, *db, "gpu.hags")), "Dafür ist keine Änderung gespeichert.");
    EXPECT_EQ(must(measure_on(*engine, *db, "gpu.hags")).status, "applied") << "free to be switched again";
}

} // namespace
} // namespace pelvaro::engine
