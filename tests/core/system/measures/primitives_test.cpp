/*
 * Checks the small building blocks that read and change one Windows setting each: registry
 * entries, the GPU preference text, services, power plans, mouse parameters and file signatures.
 * Most tests put a simulated machine into a known state, call the function and look at its result
 * or at what the machine now holds. Refusals by Windows are brought about with injected faults,
 * and waiting is measured on a fake clock, so no test really sleeps through a timeout. The GPU
 * preference text is also tested alone, as pure string editing.
 */
#include <gtest/gtest.h>

#include "core/system/measures/gpu_preference.hpp"
#include "core/system/measures/mouse.hpp"
#include "core/system/measures/power_plans.hpp"
#include "core/system/measures/registry_entry.hpp"
#include "core/system/measures/service_control.hpp"
#include "core/system/measures/signer.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::system {
namespace {

using base::json::Value;
using platform::Hive;
using test::error_text;
using test::must;

class Primitives : public test::SimTest {};

// Both entries share one key and differ in value name and kind: this one reads numbers, the other
// reads texts and refuses a number.
constexpr RegistryEntry kEntry{RegistryValue::of(1), "Software\\Pelvaro\\Test", "Value", RegistryValue::of(0),
                               Hive::current_user};
constexpr RegistryEntry kTextEntry{std::nullopt, "Software\\Pelvaro\\Test", "Text", RegistryValue::of_text("x"),
                                   Hive::current_user};

TEST_F(Primitives, RegistryEntryReadsEveryAcceptedForm) {
    EXPECT_EQ(must(read_registry_entry(kEntry)), Value(nullptr)); // key missing
    // Writing a neighbouring value creates the key, so that now only the value itself is missing.
    sim->set_registry_value(Hive::current_user, kEntry.key, "Other", platform::reg_dword(1));
    EXPECT_EQ(must(read_registry_entry(kEntry)), Value(nullptr)); // value missing

    sim->set_registry_value(Hive::current_user, kEntry.key, "Value", platform::reg_dword(7));
    EXPECT_TRUE(base::json::json_equal(must(read_registry_entry(kEntry)), Value(7)));
    // All four bytes differ, so a reader that ignored the byte order would return 0x04030201 and
    // fail.
    sim->set_registry_value(Hive::current_user, kEntry.key, "Value", platform::reg_dword_big_endian(0x01020304));
    EXPECT_TRUE(base::json::json_equal(must(read_registry_entry(kEntry)), Value(0x01020304)));
    sim->set_registry_value(Hive::current_user, kEntry.key, "Value", platform::reg_qword(1));
    EXPECT_TRUE(error_text(read_registry_entry(kEntry)).starts_with("Dateifehler: ")) << "a QWORD is no DWORD";
    sim->set_registry_value(Hive::current_user, kEntry.key, "Value", {platform::RegType::dword, {1, 2}});
    EXPECT_FALSE(read_registry_entry(kEntry).has_value()) << "a DWORD must be four bytes";

    // The three text types read alike, and the string comes back without its terminator.
    for (auto type : {platform::RegType::sz, platform::RegType::expand_sz, platform::RegType::multi_sz}) {
        sim->set_registry_value(Hive::current_user, kEntry.key, "Text", platform::reg_text("hallo", type));
        EXPECT_EQ(must(read_registry_entry(kTextEntry)), Value("hallo"));
    }
    // A number under a text entry is an error; it is neither converted to text nor treated as
    // missing.
    sim->set_registry_value(Hive::current_user, kEntry.key, "Text", platform::reg_dword(1));
    EXPECT_FALSE(read_registry_entry(kTextEntry).has_value());

    // A refused open must stay distinguishable from a missing key, which reads as null.
    sim->add_fault({.operation = "registry.open", .target = "*", .code = 5, .count = 1});
    EXPECT_EQ(error_text(read_registry_entry(kEntry)), "Dateifehler: Zugriff verweigert (os error 5)");
}

TEST_F(Primitives, RegistryEntryWrites) {
    ASSERT_OK(write_registry_entry(kEntry, nullptr)); // nothing to delete, nothing created
    // Deleting from a key that does not exist must not leave an empty key behind.
    EXPECT_FALSE(platform::machine().registry().open_key(Hive::current_user, kEntry.key, platform::KeyAccess::read));

    // The largest number that fits a DWORD; 4294967296 in the list below is one more and is
    // refused.
    ASSERT_OK(write_registry_entry(kEntry, Value(4294967295u)));
    EXPECT_EQ(sim->registry_value(Hive::current_user, kEntry.key, "Value"), platform::reg_dword(0xFFFFFFFFu));
    // The registry type follows the JSON value, not the entry: a string written through a number
    // entry replaces the DWORD with a text.
    ASSERT_OK(write_registry_entry(kEntry, Value("text")));
    EXPECT_EQ(sim->registry_value(Hive::current_user, kEntry.key, "Value"), platform::reg_text("text"));
    ASSERT_OK(write_registry_entry(kEntry, nullptr));
    EXPECT_FALSE(sim->registry_value(Hive::current_user, kEntry.key, "Value"));
    ASSERT_OK(write_registry_entry(kEntry, nullptr)); // deleting twice is fine

    // The number has to be written as a plain integer. "1e0" equals 1 and is refused all the same.
    for (const char* bad : {"4294967296", "-1", "1.5", "1e0"})
        EXPECT_EQ(error_text(write_registry_entry(kEntry, must(base::json::parse(bad)))), "Ungültiger Zahlenwert.")
            << bad;
    // JSON kinds that are neither number, string nor null get a different text from bad numbers.
    for (const char* bad : {"true", "[1]", "{}"})
        EXPECT_EQ(error_text(write_registry_entry(kEntry, must(base::json::parse(bad)))), "Ungültiger Registrywert.")
            << bad;
}

TEST(GpuPreferenceText, FindsAndEditsOnePart) {
    // Names are compared without regard to case, and blanks around name and value are dropped: "
    // swapeffectupgradeenable = 1 " gives "1".
    EXPECT_EQ(find_gpu_preference_part("VRROptimizeEnable=0; swapeffectupgradeenable = 1 ;", "SwapEffectUpgradeEnable"),
              "1");
    // A part without an equals sign has no value to give, so the answer is the same as for a
    // missing part.
    EXPECT_EQ(find_gpu_preference_part("SwapEffectUpgradeEnable;A=1;", "SwapEffectUpgradeEnable"), std::nullopt);
    EXPECT_EQ(find_gpu_preference_part("", "A"), std::nullopt);

    struct Case {
        const char* before;
        std::optional<std::string> value;
        const char* after;
    };
    // An edit rewrites the whole list: empty parts go and each remaining part ends in a semicolon,
    // while the blank before B=2 stays. A new value takes the place of the first match, under the
    // name as passed, and later duplicates are removed. Removing takes out all matches. A part
    // without an equals sign still matches by name here, so it is replaced rather than doubled.
    const Case cases[] = {
        {"", "1", "SwapEffectUpgradeEnable=1;"},
        {"A=1;;SwapEffectUpgradeEnable=0; B=2", "1", "A=1;SwapEffectUpgradeEnable=1; B=2;"},
        {"swapeffectupgradeenable=0;A=1;SwapEffectUpgradeEnable=0;", "1", "SwapEffectUpgradeEnable=1;A=1;"},
        {"SwapEffectUpgradeEnable=1;", std::nullopt, ""},
        {"A=1;SwapEffectUpgradeEnable=1;B=2;SwapEffectUpgradeEnable=0", std::nullopt, "A=1;B=2;"},
        {"SwapEffectUpgradeEnable;A=1", "1", "SwapEffectUpgradeEnable=1;A=1;"},
        {"A=1;  ;", std::nullopt, "A=1;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edit_gpu_preference_text(c.before, "SwapEffectUpgradeEnable", c.value), c.after) << c.before;
}

TEST_F(Primitives, GpuPreferenceLivesInTheRegistry) {
    // Starts without the key, so that the read has to cope with its absence and the write has to
    // create it.
    sim->delete_registry_key(Hive::current_user, kGpuPreferenceKey);
    EXPECT_EQ(must(read_gpu_preference("SwapEffectUpgradeEnable")), std::nullopt);
    ASSERT_OK(write_gpu_preference("SwapEffectUpgradeEnable", "1"));
    EXPECT_EQ(sim->registry_value(Hive::current_user, kGpuPreferenceKey, kGpuPreferenceValue),
              platform::reg_text("SwapEffectUpgradeEnable=1;"));
    // The lookup ignores case on the way through the registry too.
    EXPECT_EQ(must(read_gpu_preference("swapeffectupgradeenable")), "1");
    ASSERT_OK(write_gpu_preference("SwapEffectUpgradeEnable", std::nullopt));
    EXPECT_FALSE(sim->registry_value(Hive::current_user, kGpuPreferenceKey, kGpuPreferenceValue))
        << "an empty list removes the value";
}

TEST_F(Primitives, ServiceStates) {
    using namespace platform;
    struct Case {
        std::uint32_t state, start;
        ServiceState expected;
    };
    // A disabled service that is stopped counts as unavailable, since it cannot simply be started.
    // Start pending and paused both count as running, so a switch built on this sees only three
    // states.
    const Case cases[] = {
        {service_state::stopped, service_start::disabled, ServiceState::unavailable},
        {service_state::stopped, service_start::demand, ServiceState::stopped},
        {service_state::start_pending, service_start::demand, ServiceState::running},
        {service_state::paused, service_start::automatic, ServiceState::running},
    };
    for (const auto& c : cases) {
        sim->set_service({.name = "Probe", .state = c.state, .start_type = c.start});
        EXPECT_EQ(must(read_service_state("Probe")), c.expected) << c.state << "/" << c.start;
    }
    // A service that is not installed is a state here, not an error; starting it is one, as the
    // next test shows.
    EXPECT_EQ(must(read_service_state("Missing")), ServiceState::unavailable);
}

TEST_F(Primitives, ServiceStartAndStopWaitAtMostSixtyPolls) {
    // Starting and stopping need administrator rights; the test after this one leaves them out and
    // is refused.
    test::ScopedElevation elevated;
    test::FakeClock clock;
    // The stop completes after three polls, while the start with -1 never completes and runs into
    // the limit.
    sim->set_service({.name = "Slow",
                      .state = platform::service_state::running,
                      .start_type = platform::service_start::demand,
                      .start_polls = -1,
                      .stop_polls = 3});

    ASSERT_OK(set_service_running("Slow", false, clock));
    EXPECT_EQ(sim->service("Slow")->state, platform::service_state::stopped);
    // One sleep per poll that still found the service stopping.
    EXPECT_EQ(clock.sleeps(), 3);

    // A clock of its own, so that the three sleeps of the stop are not counted in.
    test::FakeClock start_clock;
    EXPECT_EQ(error_text(set_service_running("Slow", true, start_clock)), "Der Dienst hat nicht rechtzeitig reagiert.");
    EXPECT_EQ(start_clock.sleeps(), 60);
    // 60 sleeps of 250 ms each make 15000 ms, the longest a caller can be held up by sleeping.
    EXPECT_EQ(start_clock.slept(), std::chrono::milliseconds(15000));

    test::FakeClock idle;
    sim->set_service({.name = "Idle", .state = platform::service_state::stopped});
    ASSERT_OK(set_service_running("Idle", false, idle)); // already there: nothing sent
    EXPECT_EQ(idle.sleeps(), 0);

    EXPECT_EQ(error_text(set_service_running("Missing", true, idle)), "Der Dienst ist nicht installiert.");
    // Here the error comes from Windows, so only the code at the end of the text is compared.
    sim->set_service(
        {.name = "Off", .state = platform::service_state::stopped, .start_type = platform::service_start::disabled});
    EXPECT_TRUE(error_text(set_service_running("Off", true, idle)).ends_with("(0x80070422)"))
        << error_text(set_service_running("Off", true, idle));
}

TEST_F(Primitives, ServiceControlNeedsAdministratorRights) {
    test::FakeClock clock;
    EXPECT_EQ(error_text(set_service_running("WSearch", false, clock)),
              "Windows meldet: Zugriff verweigert (0x80070005)");
    // The refused stop must leave the service as it was.
    EXPECT_EQ(sim->service("WSearch")->state, platform::service_state::running);
}

TEST_F(Primitives, PowerValuesReactivateOnlyTheActivePlan) {
    // The plan that is active on the seeded machine; the checks below depend on it. The GUID texts
    // here are fixed and well formed, so the parse results are used without a check.
    auto balanced = *parse_guid("381b4222-f694-41f0-9685-ff5bb260df2e");
    auto high = *parse_guid(kHighPerformancePlan);
    auto sub = *parse_guid("2a737441-1930-4402-8d77-b2bebba308a3");
    auto setting = *parse_guid("48e6b7a6-50f5-4782-a5d4-53bb8f07e226");

    ASSERT_OK(write_power_value(high, sub, setting, 0));
    EXPECT_EQ(read_power_value(high, sub, setting), 0u);
    EXPECT_EQ(must(active_power_plan()), balanced) << "a value in another plan activates nothing";

    // Activating the active plan again changes nothing that could be read back. Making the
    // activation fail is what makes it visible: the error can only appear if the write reaches
    // that step.
    sim->add_fault({.operation = "power.set_active", .target = "*", .code = 5, .count = 1});
    EXPECT_EQ(error_text(write_power_value(balanced, sub, setting, 0)),
              "Windows meldet: Zugriff verweigert (0x80070005)")
        << "writing into the active plan activates it again";

    // A setting the plan does not know gives an empty result instead of an error.
    EXPECT_EQ(read_power_value(balanced, sub, *parse_guid("00000000-0000-0000-0000-000000000001")), std::nullopt);
    EXPECT_EQ(power_plan_name(high), "Höchstleistung");
    // With the plan gone, activating it must give the program's own text rather than a Windows
    // code.
    sim->remove_power_plan(high);
    EXPECT_EQ(error_text(set_active_power_plan(high)), "Dieser Energieplan ist nicht mehr vorhanden.");
}

TEST_F(Primitives, MouseParametersAndBroadcast) {
    // The values the simulated machine is seeded with.
    EXPECT_EQ(must(read_mouse_parameters()), (MouseParameters{6, 10, 1}));
    ASSERT_OK(write_mouse_parameters({0, 0, 0}));
    EXPECT_EQ(must(read_mouse_parameters()), (MouseParameters{0, 0, 0}));
    broadcast_setting_change("ImmersiveColorSet");
    // The machine records broadcasts in order, so the last one is the one just sent.
    EXPECT_EQ(sim->broadcasts().back().area, "ImmersiveColorSet");
    sim->add_fault({.operation = "mouse.get", .target = "*", .code = 5, .count = 1});
    EXPECT_EQ(read_mouse_parameters().error().kind(), base::CoreErrorKind::windows);
}

TEST_F(Primitives, SignerTexts) {
    const char* file = "C:\\Program Files\\Tool\\setup.exe";
    struct Case {
        std::uint32_t status;
        std::optional<std::string> signer;
        const char* expected;
    };
    // Statuses without a wording of their own show their code in hexadecimal. With status 0 the
    // signature holds, but a missing name and an empty one are both refused, so a caller never
    // gets an empty signer.
    const Case cases[] = {
        {platform::kTrustNoSignature, std::nullopt, "keine Signatur"},
        {platform::kTrustBadDigest, std::nullopt, "Datei wurde verändert"},
        {platform::kCertUntrustedRoot, std::nullopt, "Code 0x800b0109"},
        {0, std::nullopt, "Unterzeichner unbekannt"},
        {0, "", "Unterzeichner unbekannt"},
    };
    for (const auto& c : cases) {
        sim->set_signer(file, c.status, c.signer);
        EXPECT_EQ(error_text(authenticode_signer(file)), c.expected);
    }
    sim->set_signer(file, 0, "NVIDIA Corporation");
    // Forward slashes and a small drive letter have to lead to the same file as the path it was
    // registered under.
    EXPECT_EQ(must(authenticode_signer("c:/Program Files/Tool/setup.exe")), "NVIDIA Corporation");
    EXPECT_EQ(error_text(authenticode_signer("C:\\unknown.exe")), "keine Signatur");
}

} // namespace
} // namespace pelvaro::system
