/*
 * Takes the measures through their common functions: read, pick a target, validate, apply, judge
 * and describe. Values travel as JSON whose shape depends on the measure, for example a list for
 * registry values or an object with plan and value for power settings. Every test runs on the
 * simulated machine with a fake NVIDIA driver installed. Autostart ids are accepted by some of the
 * same functions as the ids of the catalogue.
 */
#include "core/system/measures/measures.hpp"

#include <gtest/gtest.h>

#include "core/system/measures/power_plans.hpp"
#include "tests/fixtures/fake_nvapi/fake_nvapi_state.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::system {
namespace {

using base::json::json_equal;
using base::json::parse;
using base::json::Value;
using platform::Hive;
using test::error_text;
using test::must;

Value json(std::string_view text) {
    return must(parse(text));
}

// Without the fake driver nvidia.power would read as unavailable, and the walk through the whole
// catalogue would stop there.
class Measures : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        test::install_fake_nvapi(sim->drive(), FAKE_NVAPI_PATH);
    }
};

// Every measure on a fresh machine: the target goes in and reads back, then the original does.
TEST_F(Measures, EveryMeasureAppliesAndRestores) {
    // Some measures in the catalogue write machine-wide settings and would be refused without
    // elevation.
    test::ScopedElevation elevated;
    for (const auto& m : measure_catalogue()) {
        SCOPED_TRACE(std::string(m.id));
        // Kept for the whole round: the target is derived from it, and it is the value put back at
        // the end.
        auto original = must(read_measure(m.id));
        // The message is evaluated only if the assertion fails, which is just when the optional
        // holds a text.
        ASSERT_FALSE(original.unavailable) << *original.unavailable;
        auto target = must(measure_target(m.id, original.value));
        ASSERT_OK(apply_measure(m.id, target));
        // The target is passed as a hint, so that a power setting is read from the plan the target
        // names and not from whichever plan is active.
        auto applied = must(read_measure(m.id, target));
        EXPECT_TRUE(json_equal(applied.value, target)) << applied.value.dump() << " vs " << target.dump();
        EXPECT_TRUE(is_measure_optimized(m.id, applied.value));

        ASSERT_OK(apply_measure(m.id, original.value));
        auto restored = must(read_measure(m.id, original.value));
        EXPECT_TRUE(json_equal(restored.value, original.value))
            << restored.value.dump() << " vs " << original.value.dump();
    }
}

TEST_F(Measures, SomeMeasuresStartUnoptimised) {
    // Backs up the round trip above: on a machine that already met every target, applying would
    // change nothing and prove little.
    int unoptimised = 0;
    for (const auto& m : measure_catalogue())
        if (!is_measure_optimized(m.id, must(read_measure(m.id)).value))
            ++unoptimised;
    EXPECT_GE(unoptimised, 10);
}

TEST_F(Measures, RegistryMeasuresCountAbsentValues) {
    // Deleting the key takes away the first of the two values. The reading keeps a slot for it and
    // gives null there, followed by the 0 that is set.
    sim->delete_registry_key(Hive::current_user, "Software\\Microsoft\\Windows\\CurrentVersion\\GameDVR");
    sim->set_registry_value(Hive::current_user, "System\\GameConfigStore", "GameDVR_Enabled", platform::reg_dword(0));
    auto value = must(read_measure("rec.gamedvr")).value;
    EXPECT_EQ(value, json("[null,0]"));
    // Whether an absent value is good enough depends on the measure: rec.background accepts null
    // as well as 0, while rec.gamedvr and gpu.hags want the value to be there.
    EXPECT_FALSE(is_measure_optimized("rec.gamedvr", value));
    EXPECT_TRUE(is_measure_optimized("rec.gamedvr", json("[0,0]")));
    EXPECT_TRUE(is_measure_optimized("rec.background", json("[null]")));
    EXPECT_TRUE(is_measure_optimized("rec.background", json("[0]")));
    EXPECT_FALSE(is_measure_optimized("gpu.hags", json("[null]")));
    EXPECT_TRUE(is_measure_optimized("gpu.hags", json("[2]")));
    // 2.0 is a floating-point number and does not count as the integer 2.
    EXPECT_FALSE(is_measure_optimized("gpu.hags", json("[2.0]")));
}

TEST_F(Measures, ValueChecks) {
    struct Case {
        const char* id;
        const char* value;
        bool accepted;
    };
    // A list needs one element per value: two for rec.gamedvr, three for gaming.mouse. The number
    // limits differ: 4294967296 is one more than 32 unsigned bits hold, while gaming.mouse allows
    // -1 and refuses 2147483648, one more than the signed maximum. Whole numbers written as 1.0 or
    // 0.0 are refused.
    const Case cases[] = {
        {"rec.gamedvr", "[0]", false},
        {"rec.gamedvr", "[0,null]", true},
        {"gpu.hags", "null", false},
        {"gpu.hags", "[null]", true},
        {"gpu.hags", "[4294967296]", false},
        {"gpu.hags", "[-1]", false},
        {"gaming.windowed", "null", true},
        {"gaming.windowed", "\"1\"", true},
        {"gaming.windowed", "\"2\"", true}, // whatever a reading can give is accepted back
        {"gaming.windowed", "\"1;X=2\"", false},
        {"gaming.windowed", "\" 1\"", false}, // reading trims: such a value would never read back
        {"gaming.windowed", "\"1 \"", false},
        {"gaming.windowed", "\"1\\u00a0\"", false},
        {"gaming.windowed", "1", false},
        {"power.plan", "\"{8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}\"", true},
        {"power.plan", "\"Höchstleistung\"", false},
        {"power.usb", R"({"plan":"381b4222-f694-41f0-9685-ff5bb260df2e","value":1})", true},
        {"power.usb", R"({"plan":null,"value":1})", false},
        {"power.usb", R"({"plan":"381b4222-f694-41f0-9685-ff5bb260df2e","value":1.0})", false},
        {"svc.search", "\"stopped\"", true},
        {"svc.search", "\"paused\"", false},
        {"gaming.mouse", "[0,0,0]", true},
        {"gaming.mouse", "[6,10,101]", true},
        {"gaming.mouse", "[-1,10,1]", true},
        {"gaming.mouse", "[0,0]", false},
        {"gaming.mouse", "[0,0,2147483648]", false},
        {"gaming.mouse", "[0,0,0.0]", false},
        {"nvidia.power", "null", true},
        {"nvidia.power", "7", true},
        {"nvidia.power", "-1", false},
        {"nvidia.power", "\"1\"", false},
        {"no.such", "1", false},
    };
    for (const auto& c : cases) {
        auto checked = validate_measure_value(c.id, json(c.value));
        EXPECT_EQ(checked.has_value(), c.accepted) << c.id << " " << c.value;
        if (!c.accepted) {
            // An unknown id gets the same text as a bad value, as the last row shows.
            EXPECT_EQ(error_text(checked), fmt::format("Ungültiger Wert für „{}“.", c.id));
        }
    }
}

TEST_F(Measures, ReadingsThatAreNoFailures) {
    EXPECT_EQ(error_text(read_measure("no.such")), "Unbekannte Maßnahme „no.such“.");
    EXPECT_EQ(error_text(measure_target("no.such", nullptr)), "Unbekannte Maßnahme.");

    sim->remove_power_plan(*parse_guid(kHighPerformancePlan));
    // The call itself succeeds. That a measure cannot be used here is part of the reading, so a
    // caller has to look at unavailable and not only for an error.
    EXPECT_EQ(must(read_measure("power.plan")).unavailable,
              "Der Energieplan „Höchstleistung“ ist auf diesem PC nicht vorhanden.");
    // The service exists, but its disabled start type is enough to make the measure unavailable.
    sim->set_service({.name = "WSearch",
                      .state = platform::service_state::stopped,
                      .start_type = platform::service_start::disabled});
    EXPECT_EQ(must(read_measure("svc.search")).unavailable, "Der Dienst ist nicht installiert oder deaktiviert.");
    // The value is taken from the active plan, because a reading without a hint uses that one.
    sim->remove_power_value(*parse_guid("381b4222-f694-41f0-9685-ff5bb260df2e"),
                            *parse_guid("2a737441-1930-4402-8d77-b2bebba308a3"),
                            *parse_guid("48e6b7a6-50f5-4782-a5d4-53bb8f07e226"));
    EXPECT_EQ(must(read_measure("power.usb")).unavailable, "Diese Energieeinstellung gibt es auf diesem PC nicht.");

    std::filesystem::remove(sim->drive() / "Windows/System32/nvapi64.dll");
    auto nvidia = must(read_measure("nvidia.power"));
    EXPECT_EQ(nvidia.value, Value(nullptr));
    EXPECT_EQ(nvidia.unavailable, "Keine NVIDIA-Grafikkarte mit Treiber gefunden.");
}

TEST_F(Measures, PowerSettingsFollowTheHintedPlan) {
    const char* high = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
    // The doubled braces are literal ones for fmt; only the single pair takes the plan. The hint
    // supplies just the plan: its value 0 is ignored, and the machine's 100 is reported.
    auto reading = must(read_measure("cpu.minstate", json(fmt::format(R"({{"plan":"{}","value":0}})", high))));
    EXPECT_EQ(reading.value, json(fmt::format(R"({{"plan":"{}","value":100}})", high)));
    auto active = must(read_measure("cpu.minstate")).value;
    // The plan's id is returned with the value, so that a later restore can reach the same plan
    // even if another one is active by then.
    EXPECT_EQ(active["plan"], "381b4222-f694-41f0-9685-ff5bb260df2e");

    // The target copies the plan unchecked, even "P", which is no GUID, and replaces only the
    // value. Input without a plan, such as 5, gives null in its place.
    auto target = must(measure_target("power.usb", json(R"({"plan":"P","value":1})")));
    EXPECT_EQ(target, json(R"({"plan":"P","value":0})"));
    EXPECT_EQ(must(measure_target("power.usb", json("5")))["plan"], Value(nullptr));
}

TEST_F(Measures, Descriptions) {
    struct Case {
        const char* id;
        const char* value;
        const char* text;
    };
    // Describing gives a text even for values that validation would refuse, such as 3 for
    // power.plan, and a missing number prints as "null %". For gaming.mouse 6 and 10 with a last 0
    // are still off, while a last 1 means on.
    const Case cases[] = {
        {"nvidia.power", "1", "Maximale Leistung"},
        {"nvidia.power", "7", "Unbekannt"},
        {"nvidia.power", "null", "Treiberstandard"},
        {"cpu.minstate", R"({"plan":"x","value":5})", "5 %"},
        {"cpu.minstate", R"({"plan":"x"})", "null %"},
        {"power.usb", R"({"plan":"x","value":0})", "Aus"},
        {"power.usb", R"({"plan":"x","value":1})", "An"},
        {"gaming.mouse", "[6,10,0]", "Aus"},
        {"gaming.mouse", "[0,0,1]", "An"},
        {"power.plan", "\"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c\"", "Höchstleistung"},
        {"power.plan", "\"00000000-0000-0000-0000-000000000000\"", "Unbekannter Plan"},
        {"power.plan", "3", "Unbekannter Plan"},
        {"svc.search", "\"stopped\"", "Angehalten"},
        {"gaming.windowed", "null", "Aus"},
        {"autostart:user:Steam", "\"disabled\"", "Aus"},
        {"autostart:user:Steam", "null", "An"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_measure_value(c.id, json(c.value)), c.text) << c.id << " " << c.value;
}

TEST_F(Measures, AdminMeasuresNeedTheHelper) {
    EXPECT_TRUE(measure_needs_admin("gpu.hags"));
    EXPECT_FALSE(measure_needs_admin("power.plan"));
    EXPECT_TRUE(measure_needs_admin("autostart:machine:SecurityHealth"));
    EXPECT_FALSE(measure_needs_admin("autostart:user:Steam"));
    // An unknown id answers false and is not reported as an error.
    EXPECT_FALSE(measure_needs_admin("nonsense"));

    // without the elevation marker the machine refuses, exactly as Windows would
    EXPECT_TRUE(error_text(apply_measure("gpu.hags", json("[2]"))).starts_with("Dateifehler: Zugriff verweigert"));
    // The wording depends on the route: a refused registry write above reads as a file error, a
    // refused service call as a message from Windows.
    EXPECT_TRUE(error_text(apply_measure("svc.spooler", json("\"stopped\""))).starts_with("Windows meldet: Zugriff"));
}

TEST_F(Measures, TransparencyAnnouncesTheChange) {
    ASSERT_OK(apply_measure("win.transparency", json("[0]")));
    // ASSERT, because back needs at least one broadcast.
    ASSERT_FALSE(sim->broadcasts().empty());
    EXPECT_EQ(sim->broadcasts().back().area, "ImmersiveColorSet");
}

TEST_F(Measures, StatusJson) {
    // def points to the catalogue entry, which supplies title, risk, flags and dependencies; the
    // other members are the state found on the machine.
    MeasureStatus status{.def = find_measure("rec.gamedvr"),
                         .category = "recording",
                         .current = "An",
                         .optimized = false,
                         .unavailable = std::nullopt,
                         .changed = true,
                         .open = std::make_pair(std::int64_t{7}, std::string("Konflikt")),
                         .by_profile = false,
                         .profiles = {"Turnier"}};
    auto text = base::json::write_compact(write_json(status));
    // Only the start and the end are compared, which leaves the texts in between free to change.
    EXPECT_TRUE(
        text.starts_with(R"({"id":"rec.gamedvr","title":"Windows-Spielaufnahme ganz aus","category":"recording",)"))
        << text;
    // The open pair becomes a list of number and text, and an absent reason is written as null,
    // not left out.
    EXPECT_TRUE(text.ends_with(R"("risk":"low","admin":false,"reboot":false,"depends":["rec.background"],)"
                               R"("current":"An","recommended":"Aus","optimized":false,"unavailable":null,)"
                               R"("changed":true,"open":[7,"Konflikt"],"byProfile":false,"profiles":["Turnier"]})"))
        << text;
}

} // namespace
} // namespace pelvaro::system
