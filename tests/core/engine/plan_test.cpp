/*
 * Checks how a profile is turned into a plan and how steps are then picked from it. build_plan
 * compares the wanted measures and program rules with the simulated machine and the fake process
 * table, and gives each resulting item a key, a state, texts to show and a preselection. The
 * selection functions work on the items alone: one takes the user's keys, one picks what may run
 * by itself, and one separates the steps that need admin rights. Program keys join the lower-cased
 * exe and the path hint with a bar, so the bar is there even without a hint.
 */
#include "core/engine/plan.hpp"

#include <gtest/gtest.h>

#include "core/engine/profile_store.hpp"
#include "core/engine/session_store.hpp"
#include "tests/support/engine_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::engine {
namespace {

using test::must;

class PlanTest : public test::FakeEngineFixture {
protected:
    void SetUp() override {
        FakeEngineFixture::SetUp();
        // The parent ids matter: explorer.exe (100) started Pelvaro.exe (1000) and the apps, and
        // the second Discord.exe (201) is a child of the first (200).
        fake->processes_fake.table = {
            {.pid = 100, .name = "explorer.exe", .path = "C:\\Windows\\explorer.exe"},
            {.pid = 1000, .parent = 100, .name = "Pelvaro.exe", .path = "C:\\Program Files\\Pelvaro\\Pelvaro.exe"},
            {.pid = 200, .parent = 100, .name = "Discord.exe", .path = "C:\\Apps\\Discord.exe", .memory = 3 * 1048576},
            {.pid = 201, .parent = 200, .name = "Discord.exe", .path = "C:\\Apps\\Discord.exe", .memory = 1048575},
            {.pid = 300, .parent = 100, .name = "Mystery.exe", .path = "C:\\Apps\\Mystery.exe"},
            {.pid = 400, .parent = 100, .name = "vgc.exe", .path = "C:\\Apps\\vgc.exe"},
        };
    }
    Profile profile() {
        auto p = new_default_profile("Plan", "", "bolt", "#8B5CF6", "gaming");
        p.id = "pid";
        return p;
    }
    std::vector<std::string> keys(const Plan& plan) {
        std::vector<std::string> out;
        for (const auto& i : plan.items)
            out.push_back(i.key);
        return out;
    }
    // The key must be in the plan, because the search result is dereferenced at once. The
    // reference points into the plan, which has to outlive it.
    const PlanItem& item(const Plan& plan, std::string_view key) {
        return *std::ranges::find(plan.items, key, &PlanItem::key);
    }
};

TEST_F(PlanTest, MeasureItemsFollowTheCatalogue) {
    auto p = profile();
    // The order differs from the catalogue's on purpose: the plan puts power.plan first. gpu.hags
    // is switched off in the profile and gets no item.
    p.measures = {{"win.transparency", true}, {"power.plan", true}, {"gpu.hags", false}, {"rec.background", true}};
    auto plan = must(build_plan(*engine, *db, p));
    EXPECT_EQ(keys(plan),
              (std::vector<std::string>{"measure:power.plan", "measure:win.transparency", "measure:rec.background"}));
    const auto& plan_item = item(plan, "measure:power.plan");
    EXPECT_EQ(plan_item.state, PlanItemState::change);
    EXPECT_EQ(plan_item.current, "Ausbalanciert");
    EXPECT_EQ(plan_item.target, "Höchstleistung");
    EXPECT_TRUE(plan_item.selected);
    const auto& recording = item(plan, "measure:rec.background");
    // Recording is already off on the simulated machine, so the item stays visible as already done
    // but is not preselected.
    EXPECT_EQ(recording.state, PlanItemState::already);
    EXPECT_FALSE(recording.selected);
    EXPECT_EQ(recording.current, "Aus");
    EXPECT_EQ(recording.target, "Aus");
    EXPECT_FALSE(plan.replaces);
    EXPECT_EQ(plan.fingerprint, compute_fingerprint(p));

    // Without the target power plan on the machine, the measure stays in the plan as unavailable,
    // with the reason in its note and no current value.
    sim->remove_power_plan(*platform::parse_guid("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"));
    // Copies the item, since the plan it comes from is a temporary that ends with this statement.
    auto unavailable = item(must(build_plan(*engine, *db, p)), "measure:power.plan");
    EXPECT_EQ(unavailable.state, PlanItemState::unavailable);
    EXPECT_EQ(unavailable.note, "Der Energieplan „Höchstleistung“ ist auf diesem PC nicht vorhanden.");
    EXPECT_TRUE(unavailable.current.empty());
}

TEST_F(PlanTest, ProgramItems) {
    auto p = profile();
    // Eight rules give seven items: keep produces none. Rules that end a program come first and
    // start rules last, each group in the profile's order, so a.exe moves from first to sixth
    // place.
    p.programs = {{"Start A", "a.exe", std::nullopt, Behavior::start},
                  {"Mystery", "Mystery.exe", std::nullopt, Behavior::close},
                  {"Start C", "c.exe", std::nullopt, Behavior::start},
                  {"Discord", "Discord.exe", std::nullopt, Behavior::optional},
                  {"Keep", "keep.exe", std::nullopt, Behavior::keep},
                  {"Gone", "gone.exe", std::nullopt, Behavior::close},
                  {"Vanguard", "vgc.exe", std::nullopt, Behavior::close},
                  {"Explorer", "explorer.exe", "\\nowhere\\", Behavior::close}};
    // The learned path does not exist on the drive; only the app id can make this start possible.
    engine->places["c.exe"] = Launch{"C:\\Gone\\c.exe", "Vendor.C!App"};
    auto plan = must(build_plan(*engine, *db, p));
    EXPECT_EQ(keys(plan), (std::vector<std::string>{"program:mystery.exe|", "program:discord.exe|", "program:gone.exe|",
                                                    "program:vgc.exe|", "program:explorer.exe|\\nowhere\\",
                                                    "program:a.exe|", "program:c.exe|"}));
    const auto& mystery = item(plan, "program:mystery.exe|");
    EXPECT_EQ(mystery.state, PlanItemState::change);
    EXPECT_EQ(mystery.risk, system::Risk::medium) << "unknown program";
    const auto& discord = item(plan, "program:discord.exe|");
    // Memory is summed over both processes and rounded down: 3145728 plus 1048575 bytes is one
    // byte short of 4 MB and shows as 3 MB.
    EXPECT_EQ(discord.current, "Läuft (2 Prozesse, 3 MB)");
    EXPECT_EQ(discord.state, PlanItemState::change);
    // An optional program that is running counts as a change, but the user has to tick it.
    EXPECT_FALSE(discord.selected);
    EXPECT_TRUE(discord.optional);
    EXPECT_EQ(discord.risk, system::Risk::low);
    const auto& gone = item(plan, "program:gone.exe|");
    // A program to be closed that is not running already meets its target.
    EXPECT_EQ(gone.state, PlanItemState::already);
    EXPECT_EQ(gone.current, "Läuft nicht");
    EXPECT_EQ(gone.target, "Beendet");
    // vgc.exe is running and has a close rule like Mystery.exe, but the anti-cheat block takes
    // precedence over the change.
    EXPECT_EQ(item(plan, "program:vgc.exe|").state, PlanItemState::blocked);
    EXPECT_EQ(item(plan, "program:vgc.exe|").note, "Anti-Cheat, wird nie verändert");
    // a.exe has neither a learned place nor an entry on the machine, so there is nothing to start.
    EXPECT_EQ(item(plan, "program:a.exe|").state, PlanItemState::unavailable);
    EXPECT_EQ(item(plan, "program:a.exe|").note,
              "Programm nicht gefunden. Einmal von Hand starten, dann merkt sich Pelvaro den Ort.");
    EXPECT_EQ(item(plan, "program:c.exe|").state, PlanItemState::change) << "an app id is enough to start it";
}

TEST_F(PlanTest, AnAncestorIsBlocked) {
    fake->processes_fake.table.push_back({.pid = 50, .name = "Launcher.exe", .path = "C:\\Apps\\Launcher.exe"});
    // Row 0 is explorer.exe, so the chain now runs from Pelvaro.exe (1000) over 100 to 50.
    // Launcher.exe is a grandparent, which shows that the check goes beyond the direct parent.
    fake->processes_fake.table[0].parent = 50;
    auto p = profile();
    p.programs = {{"Launcher", "Launcher.exe", std::nullopt, Behavior::close}};
    auto plan = must(build_plan(*engine, *db, p));
    EXPECT_EQ(plan.items[0].state, PlanItemState::blocked);
    EXPECT_EQ(plan.items[0].note, "Hat Pelvaro gestartet und würde es mit beenden.");
}

TEST_F(PlanTest, WslRule) {
    auto p = profile();
    // The name wsl stands for the whole subsystem. Its state follows the vmmemWSL process, not a
    // program called wsl.
    p.programs = {{"WSL", "wsl", std::nullopt, Behavior::close}};
    auto idle = must(build_plan(*engine, *db, p)).items[0];
    EXPECT_EQ(idle.state, PlanItemState::already);
    EXPECT_EQ(idle.risk, system::Risk::medium);

    fake->processes_fake.table.push_back({.pid = 900, .name = "vmmemWSL", .path = std::nullopt});
    engine->scanner = system::new_process_scanner(fake->processes_fake, base::system_clock());
    auto running = must(build_plan(*engine, *db, p)).items[0];
    EXPECT_EQ(running.state, PlanItemState::change);
    EXPECT_EQ(running.current, "Läuft");

    // WSL is still running and would be a change, but Docker Desktop beside it turns the same rule
    // into a blocked one.
    fake->processes_fake.table.push_back(
        {.pid = 901, .parent = 100, .name = "Docker Desktop.exe", .path = "C:\\Docker\\Docker Desktop.exe"});
    auto blocked = must(build_plan(*engine, *db, p)).items[0];
    EXPECT_EQ(blocked.state, PlanItemState::blocked);
    EXPECT_EQ(blocked.note, "Wird ausgelassen, weil Docker Desktop läuft.");
}

TEST_F(PlanTest, ReplacesTheActiveSession) {
    // The plan names the running session's profile by its display name, not by its id. Without a
    // session, replaces is empty, as the first test shows.
    must(start_session(*db, "other", "Anderes Profil", "Von Hand"));
    EXPECT_EQ(must(build_plan(*engine, *db, profile())).replaces, "Anderes Profil");
}

TEST_F(PlanTest, Selections) {
    std::vector<PlanItem> items{
        {.key = "a", .state = PlanItemState::change, .admin = false, .selected = true},
        {.key = "b", .state = PlanItemState::already, .selected = false},
        {.key = "c", .state = PlanItemState::change, .admin = true, .selected = true},
        {.key = "d", .state = PlanItemState::change, .selected = false},
        {.key = "e", .state = PlanItemState::blocked, .selected = true},
    };
    // Only requested items in state change become steps. b and e are requested but have other
    // states, x matches no item, and a was not requested, which leaves c and d.
    auto steps = select_plan_steps(items, {"d", "b", "x", "c", "e"});
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].key, "c");
    EXPECT_EQ(steps[1].key, "d") << "plan order, not selection order; selected flags do not matter";
    // Automatic steps must be a change, be preselected and need no admin rights. c fails on admin,
    // d on the preselection, b and e on their state.
    EXPECT_EQ(select_auto_steps(items), std::vector<std::string>{"a"});
    // Of the two steps, c needs admin rights and d does not, so each side gets one.
    auto [admin, others] = split_admin_steps(steps);
    EXPECT_EQ(admin.size(), 1u);
    EXPECT_EQ(others.size(), 1u);
    // Fields left unset are still written, as empty texts, false flags and the risk low, so a
    // reader finds the same members in this order.
    EXPECT_EQ(base::json::write_compact(write_json(items[0])),
              R"({"key":"a","title":"","current":"","target":"","state":"change","note":"","risk":"low",)"
              R"("admin":false,"reboot":false,"selected":true,"optional":false})");
}

} // namespace
} // namespace pelvaro::engine
