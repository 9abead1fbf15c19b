/*
 * Drives the NVIDIA power mode functions against a fake driver library and checks the error text,
 * the saved value and the driver's own bookkeeping. The library and its state lie in the simulated
 * system folder: a test sets the state, runs an operation, then reads the state back to see which
 * sessions were opened, closed and saved. The last part leaves the driver aside and checks the
 * list of display adapters built from a simulated registry key.
 */
#include "core/system/measures/nvidia.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/fake_nvapi/fake_nvapi_state.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"

namespace pelvaro::system {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using test::FakeNvapiState;
using test::must;

// The driver texts are compared whole, so a changed wording in the tested code has to be changed
// here as well.
constexpr const char* kNoDriver = "Keine NVIDIA-Grafikkarte mit Treiber gefunden.";
constexpr const char* kUnknownFunction = "Der NVIDIA-Treiber kennt eine benötigte Funktion nicht.";
constexpr const char* kNeedsAdmin = "Der NVIDIA-Treiber verlangt für diese Änderung Adminrechte.";

enum class Op { read, write_value, restore };

const char* op_name(Op op) {
    switch (op) {
    case Op::read:
        return "read";
    case Op::write_value:
        return "write 1";
    case Op::restore:
        return "restore default";
    }
    // Reached only by a value outside the enumerators; it gives every path a return.
    return "?";
}

// The error text of one operation, or "ok".
std::string outcome(Op op) {
    // A read that succeeds leaves this default-constructed result alone: the value read is dropped
    // and only an error is carried over.
    base::Result<void> result;
    if (op == Op::read) {
        auto read = read_nvidia_power_mode();
        if (!read)
            result = base::fail(read.error());
    } else {
        // An empty optional asks for the driver's default. The 1 differs from the 3 that the
        // failure tables store beforehand, so a write that got through in spite of its error would
        // show in the saved value.
        result = write_nvidia_power_mode(op == Op::write_value ? std::optional<std::uint32_t>(1) : std::nullopt);
    }
    return result ? "ok" : test::error_text(result);
}

// A simulated machine; the fake driver goes into its system folder on request.
class NvidiaTest : public test::SimTest {
protected:
    fs::path system32() const { return sim->drive() / "Windows" / "System32"; }
    // Without an argument the driver starts with no power mode set.
    void install(const FakeNvapiState& state = {}) { test::install_fake_nvapi(sim->drive(), FAKE_NVAPI_PATH, state); }
    FakeNvapiState state() const { return test::read_fake_nvapi_state(system32()); }
    // Replaces the whole state, counters included. The tables depend on this: each row expects its
    // own number of sessions and saves, not a running total.
    void set_state(const FakeNvapiState& state) { test::write_fake_nvapi_state(system32(), state); }
};

// Removes what a test put outside its temporary folder.
struct RemoveOnExit {
    std::vector<fs::path> paths;
    // The overload with an error_code reports a file that is already gone through ec, so nothing
    // is thrown out of the destructor for it.
    ~RemoveOnExit() {
        std::error_code ec;
        for (const auto& p : paths)
            fs::remove(p, ec);
    }
};

TEST_F(NvidiaTest, WithoutDriverLibraryThereIsNoNvidiaCard) {
    EXPECT_EQ(outcome(Op::read), kNoDriver);
    EXPECT_EQ(outcome(Op::write_value), kNoDriver);

    fs::create_directories(system32());
    // Plain text under the library's name: the file is found but cannot be loaded, which has to
    // end in the same text as no file at all.
    test::write_file(system32() / "nvapi64.dll", "no library");
    EXPECT_EQ(outcome(Op::read), kNoDriver) << "a file that does not load";
}

TEST_F(NvidiaTest, LibraryOutsideTheSystemFolderIsNeverUsed) {
    // Each copy would answer with a saved value if it were loaded.
    FakeNvapiState working{.value = 1};
    // On Linux this link leads to the running test program, whose folder a library search could
    // also try.
    auto beside_program = fs::read_symlink("/proc/self/exe").parent_path();
    // Set up before the copies are made, so that they are removed however the test ends.
    RemoveOnExit cleanup{{beside_program / "nvapi64.dll", beside_program / test::kFakeNvapiStateFile}};
    test::install_fake_nvapi_at(beside_program, FAKE_NVAPI_PATH, working);
    test::install_fake_nvapi_at(sim->drive() / "Windows", FAKE_NVAPI_PATH, working);
    test::install_fake_nvapi_at(sim->drive(), FAKE_NVAPI_PATH, working);

    // The stored 1 would turn the outcome into "ok", so this text shows that none of the three
    // copies answered.
    EXPECT_EQ(outcome(Op::read), kNoDriver);
}

// A library that loads but lacks the entry point gets a text of its own, different from the one
// for a missing driver.
TEST_F(NvidiaTest, LibraryWithoutTheEntryPointIsNoNvapi) {
    test::install_fake_nvapi(sim->drive(), FAKE_NVAPI_NO_ENTRY_PATH);
    EXPECT_EQ(outcome(Op::read), "NVAPI ist nicht verfügbar.");
}

TEST_F(NvidiaTest, FunctionTheDriverDoesNotKnow) {
    struct Case {
        std::uint32_t id;
        Op op;
        int sessions; // created before the function was needed
    };
    // Functions are looked up when their turn comes. The first two rows therefore fail before a
    // session exists and expect 0, while the later ones fail inside an open session and expect 1.
    const Case cases[] = {
        {0x0150E828, Op::read, 0},        // Initialize
        {0x0694D52E, Op::read, 0},        // CreateSession
        {0x375DBD6B, Op::read, 1},        // LoadSettings
        {0xDA8466A0, Op::write_value, 1}, // GetBaseProfile
        {0x73BF8338, Op::read, 1},        // GetSetting
        {0x577DD202, Op::write_value, 1}, // SetSetting
        {0x53F0381E, Op::restore, 1},     // RestoreProfileDefaultSetting
        {0xFCBC7E14, Op::write_value, 1}, // SaveSettings
    };
    install();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << op_name(c.op));
        // The fake driver returns no function for this one id and knows the others.
        set_state({.value = 3, .null_interface = c.id});
        EXPECT_EQ(outcome(c.op), kUnknownFunction);
        auto after = state();
        EXPECT_EQ(after.sessions_created, c.sessions);
        // Equal to the number created: the session has to be closed on the way out of an error
        // too.
        EXPECT_EQ(after.sessions_destroyed, c.sessions);
        EXPECT_EQ(after.saves, 0);
        // Still 3 even in the SaveSettings row, where the new value was already set in the
        // session: a value counts only once it is saved.
        EXPECT_EQ(after.value, 3u);
    }
}

TEST_F(NvidiaTest, FailingStepReportsItsStatusAndClosesTheSession) {
    struct Case {
        const char* step;
        Op op;
        int status;
        const char* text;
        int sessions;
    };
    // Status -137 gives the administrator text at each of the three steps tried with it; the other
    // codes give the step's word and the number. A positive status such as 2 is a failure too.
    // From SetSetting, -160 is reported as an error, although on reading it merely means that no
    // value is set.
    const Case cases[] = {
        {"Initialize", Op::read, -3, "NVIDIA-Treiber: Start fehlgeschlagen (Code -3).", 0},
        {"CreateSession", Op::write_value, -3, "NVIDIA-Treiber: Sitzung fehlgeschlagen (Code -3).", 0},
        {"LoadSettings", Op::read, -3, "NVIDIA-Treiber: Laden fehlgeschlagen (Code -3).", 1},
        {"GetBaseProfile", Op::write_value, -137, kNeedsAdmin, 1},
        {"GetSetting", Op::read, -3, "NVIDIA-Treiber: Lesen fehlgeschlagen (Code -3).", 1},
        {"SetSetting", Op::write_value, -5, "NVIDIA-Treiber: Setzen fehlgeschlagen (Code -5).", 1},
        {"SetSetting", Op::write_value, -160, "NVIDIA-Treiber: Setzen fehlgeschlagen (Code -160).", 1},
        {"RestoreProfileDefaultSetting", Op::restore, -3, "NVIDIA-Treiber: Zurücksetzen fehlgeschlagen (Code -3).", 1},
        {"RestoreProfileDefaultSetting", Op::restore, -137, kNeedsAdmin, 1},
        {"SaveSettings", Op::write_value, -137, kNeedsAdmin, 1},
        {"SaveSettings", Op::restore, 2, "NVIDIA-Treiber: Speichern fehlgeschlagen (Code 2).", 1},
    };
    install();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.status << " " << op_name(c.op));
        set_state({.value = 3, .status = {{c.step, c.status}}});
        EXPECT_EQ(outcome(c.op), c.text);
        auto after = state();
        EXPECT_EQ(after.sessions_created, c.sessions);
        EXPECT_EQ(after.sessions_destroyed, c.sessions);
        EXPECT_EQ(after.saves, 0) << "nothing is saved";
        EXPECT_EQ(after.value, 3u);
    }
}

TEST_F(NvidiaTest, ReadsTheSavedPowerMode) {
    struct Case {
        FakeNvapiState driver;
        std::optional<std::uint32_t> expected;
    };
    // A predefined value counts as not set, even though the driver delivers a 1 with it. The rows
    // with 0 and 0xFFFFFFFF make sure that neither end of the range is taken as a mark for "no
    // value".
    const Case cases[] = {
        {{}, std::nullopt}, // not set in the base profile: the driver answers -160
        {{.value = 1, .predefined = true}, std::nullopt},
        {{.value = 1}, 1u},
        {{.value = 0}, 0u}, // "Adaptiv" is a value, not the default
        {{.value = 0xFFFFFFFFu}, 0xFFFFFFFFu},
    };
    install();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << test::format_fake_nvapi_state(c.driver));
        set_state(c.driver);
        EXPECT_EQ(must(read_nvidia_power_mode()), c.expected);
        auto after = state();
        EXPECT_EQ(after.sessions_created, 1);
        EXPECT_EQ(after.sessions_destroyed, 1);
        EXPECT_EQ(after.saves, 0);
    }
}

TEST_F(NvidiaTest, WrittenModeIsSavedAndReadsBack) {
    // Starting from a predefined 5 shows that a write replaces the value and also clears the
    // predefined flag.
    install({.value = 5, .predefined = true});

    must(write_nvidia_power_mode(1u));
    auto written = state();
    EXPECT_EQ(written.value, 1u);
    EXPECT_FALSE(written.predefined);
    EXPECT_EQ(written.saves, 1);
    EXPECT_EQ(must(read_nvidia_power_mode()), 1u);

    must(write_nvidia_power_mode(std::nullopt));
    auto restored = state();
    EXPECT_EQ(restored.value, std::nullopt);
    // The state is not replaced within this test, so the counters add up: one save for the write,
    // one for the restore, none for the read between them.
    EXPECT_EQ(restored.saves, 2);
    EXPECT_EQ(must(read_nvidia_power_mode()), std::nullopt);
    // This snapshot was taken before the last read and covers the write, the first read and the
    // restore.
    EXPECT_EQ(restored.sessions_created, restored.sessions_destroyed);
}

TEST_F(NvidiaTest, RestoringWhenNothingIsSetSucceedsAndStillSaves) {
    install();
    must(write_nvidia_power_mode(std::nullopt));
    // Saving is expected even when the restore had nothing to remove.
    EXPECT_EQ(state().saves, 1);
}

TEST_F(NvidiaTest, SessionTheDriverCannotDestroyIsNoFailure) {
    // By the time the session is closed the result is already there, so a failed close must not
    // replace it. First the call returns -3, then the lookup of a function id yields nothing.
    install({.value = 2, .status = {{"DestroySession", -3}}});
    EXPECT_EQ(must(read_nvidia_power_mode()), 2u);

    set_state({.value = 2, .null_interface = 0xDAD9CFF8});
    must(write_nvidia_power_mode(4u));
    EXPECT_EQ(state().value, 4u);
}

// --- display adapters ---

constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// Builds the expected entry. The reason is part of it, so each adapter in the list must carry this
// text with its own vendor in it.
GpuInfo adapter(std::string name, std::string vendor, std::optional<std::string> driver) {
    GpuInfo gpu;
    gpu.name = std::move(name);
    // Copied, not moved, because the text below still needs the vendor.
    gpu.vendor = vendor;
    gpu.driver = std::move(driver);
    gpu.reason = "Live-Werte für " + vendor + "-Grafikkarten werden noch nicht unterstützt.";
    return gpu;
}

class DisplayAdapterTest : public test::SimTest {
protected:
    void set(std::string_view subkey, std::string_view name, const platform::RegValue& value) {
        sim->set_registry_value(Hive::local_machine, std::string(kClassKey) + "\\" + std::string(subkey), name, value);
    }
    void add(std::string_view subkey, std::string_view description, std::string_view device_id,
             std::optional<std::string_view> version) {
        set(subkey, "DriverDesc", platform::reg_text(description));
        set(subkey, "MatchingDeviceId", platform::reg_text(device_id));
        // Without a version the registry value is left out altogether, and the adapter is expected
        // with an empty driver field.
        if (version)
            set(subkey, "DriverVersion", platform::reg_text(*version));
    }
};

TEST_F(DisplayAdapterTest, SeededMachineHasItsNvidiaCard) {
    EXPECT_EQ(list_display_adapters(),
              std::vector<GpuInfo>{adapter("NVIDIA GeForce RTX 4070", "NVIDIA", "32.0.15.6094")});
}

TEST_F(DisplayAdapterTest, ListsEachKnownCardOnce) {
    // Takes away the seeded card, which would otherwise join the list.
    sim->delete_registry_key(Hive::local_machine, kClassKey);
    add("0000", "NVIDIA GeForce RTX 4070", "PCI\\VEN_10DE&DEV_2786", "32.0.15.6094");
    add("0001", "NVIDIA GeForce RTX 4070", "PCI\\VEN_10DE&DEV_2786", "31.0.15.1111"); // a second, identical card
    add("0002", "AMD Radeon RX 7800 XT", "pci\\ven_1002&dev_747e", std::nullopt);
    // The vendor comes from the device id, in upper or lower case, so this entry without a known
    // one is dropped. Of the entries below, 0004 shows that other registry text types are
    // accepted, while 0005 and 0006 each lack one usable text and are dropped.
    add("0003", "Virtual Display Driver", "root\\virtual_display", "1.0"); // no vendor of ours
    set("0004", "DriverDesc", platform::reg_text("Intel(R) UHD Graphics 770", platform::RegType::expand_sz));
    set("0004", "MatchingDeviceId", platform::reg_multi_text({"pci\\ven_8086&dev_4680"}));
    set("0004", "DriverVersion", platform::reg_text("31.0.101.4502"));
    set("0005", "DriverDesc", platform::reg_text("Intel(R) Arc A770")); // no device id
    set("0006", "DriverDesc", platform::reg_dword(1));                  // no text
    set("0006", "MatchingDeviceId", platform::reg_text("pci\\ven_8086&dev_56a0"));
    // These entries are complete except for their key names, which are not exactly four digits;
    // the name alone has to rule them out.
    for (const char* not_an_adapter : {"000", "00070", "Configuration"})
        add(not_an_adapter, "Intel(R) Arc A750", "pci\\ven_8086&dev_56a1", "1.0");

    // Subkey order is kept, and of the two identical cards the first one's driver version stays,
    // not 31.0.15.1111.
    EXPECT_EQ(list_display_adapters(), (std::vector<GpuInfo>{
                                           adapter("NVIDIA GeForce RTX 4070", "NVIDIA", "32.0.15.6094"),
                                           adapter("AMD Radeon RX 7800 XT", "AMD", std::nullopt),
                                           adapter("Intel(R) UHD Graphics 770", "Intel", "31.0.101.4502"),
                                       }));
}

TEST_F(DisplayAdapterTest, UnreadableClassKeyGivesNoAdapters) {
    // A refused open, a refused enumeration and a missing key all end in an empty list; the caller
    // gets no error to handle.
    sim->add_fault({.operation = "registry.open", .target = "*", .code = 5, .count = 1});
    EXPECT_TRUE(list_display_adapters().empty());
    sim->add_fault({.operation = "registry.enum", .target = "*", .code = 5, .count = 1});
    EXPECT_TRUE(list_display_adapters().empty());

    sim->delete_registry_key(Hive::local_machine, kClassKey);
    EXPECT_TRUE(list_display_adapters().empty());
}

} // namespace
} // namespace pelvaro::system
