/*
 * Checks the system monitor mostly against fakes: a simulated registry and drive, plus a process
 * table, CPU figures, clock and NVML library that the tests set themselves. A typical test fills
 * the fakes, opens a monitor, takes one or more snapshots and compares them with worked-out
 * figures. CPU shares come from the difference between two samples, so tests that expect a process
 * load take a first snapshot, move the clock and the CPU times, then take a second. The last tests
 * leave the fakes aside, feeding kernel texts to the Linux parsers and reading the machine the
 * tests run on.
 */
#include "core/system/monitor/system_monitor.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/proc_system_info.hpp"
#include "tests/fixtures/fake_nvml/fake_nvml_state.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_machine.hpp"
#include "tests/support/sim_fixture.hpp"

namespace pelvaro::system {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace. Both overloads therefore stand outside the one below, and a failed comparison prints
// the value as JSON.
[[maybe_unused]] static void PrintTo(const GpuInfo& gpu, std::ostream* out) {
    *out << base::json::write_compact(write_json(gpu));
}
[[maybe_unused]] static void PrintTo(const DiskInfo& disk, std::ostream* out) {
    *out << base::json::write_compact(write_json(disk));
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::CpuTimes;
using platform::Hive;
using platform::Volume;
using test::FakeNvmlDevice;
using test::FakeNvmlState;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Builds an entry as the monitor reports it for a card known from the registry alone: no live
// figures, and a reason in their place. The comparisons are exact, so the German text must match
// the monitor's word for word.
GpuInfo adapter(std::string name, std::string vendor, std::optional<std::string> driver) {
    GpuInfo gpu;
    gpu.name = std::move(name);
    // Copied, not moved, because the reason text below needs the vendor again.
    gpu.vendor = vendor;
    gpu.driver = std::move(driver);
    gpu.reason = "Live-Werte für " + vendor + "-Grafikkarten werden noch nicht unterstützt.";
    return gpu;
}

// The simulated machine already has this adapter, so tests expect it without adding it. Its driver
// version is in the registry's form, while the fake NVML reports "551.86" for the same card, which
// shows where an entry came from.
const GpuInfo kSeededNvidiaAdapter = adapter("NVIDIA GeForce RTX 4070", "NVIDIA", "32.0.15.6094");
const GpuInfo kIntelAdapter = adapter("Intel(R) UHD Graphics 770", "Intel", "31.0.101.4502");

FakeNvmlDevice rtx4070() {
    return {.name = "NVIDIA GeForce RTX 4070",
            .usage = 37,
            .temperature = 61,
            .clock_mhz = 2505,
            .memory_used = 3 * kGiB,
            .memory_total = 12 * kGiB,
            .power_mw = 115250,
            .fan_percent = 45};
}

// rtx4070() as the monitor reports it.
GpuInfo rtx4070_live(std::optional<std::string> driver = "551.86") {
    // Filled by position, so the order must follow the fields of GpuInfo. The 115250 mW of the
    // fake device become 115.25 W, and the last value is the reason, which a card with live
    // figures does not have.
    return {"NVIDIA GeForce RTX 4070",
            "NVIDIA",
            std::move(driver),
            37u,
            61u,
            2505u,
            3 * kGiB,
            12 * kGiB,
            115.25,
            45u,
            std::nullopt};
}

// A simulated machine for the registry and the system folder; processes, CPU figures and time are
// the test's own.
class MonitorTest : public test::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // With one processor, a process's share of that processor is also its share of the
        // machine, so the percentages given to run() can be compared directly with the snapshot.
        processes.processors = 1;
    }

    SystemMonitor open(std::string nvml_linux_library = "") {
        // The monitor works on the fixture's fakes themselves: a test may change them after
        // opening and the next snapshot sees it. The fakes are fixture members, so they outlive a
        // monitor held in a test body.
        return open_system_monitor({info, processes, clock, std::move(nvml_linux_library)});
    }

    // A process that uses `percent` of the one processor from the second snapshot on.
    void run(std::string name, std::optional<std::string> path, std::uint64_t memory, int percent = 0,
             std::uint32_t session = 1) {
        // The pid follows from the table size, so it stays unique as long as entries are only
        // added. It is also the key under which second_snapshot() looks up the load.
        auto pid = static_cast<std::uint32_t>(100 + processes.table.size());
        processes.table.push_back({pid, 1, std::move(name), std::move(path), memory, 1'700'000'000, 0, session});
        percents[pid] = percent;
    }

    // The second of two snapshots one second apart, the first whose CPU shares are not 0.
    std::pair<Snapshot, std::vector<ProcessEntry>> second_snapshot(SystemMonitor& monitor,
                                                                   const std::vector<std::string>& excluded = {}) {
        // Sets the baseline; its result is dropped because the CPU shares in it are still 0.
        take_snapshot(monitor, excluded);
        clock.advance(1000ms);
        // One percent of the 1000 ms that just passed is 10 ms, so a process run with 3 gains 30
        // ms. The factor depends on the clock step above, and both must change together.
        for (auto& p : processes.table)
            p.cpu_ms += static_cast<std::uint64_t>(percents[p.pid] * 10);
        return take_snapshot(monitor, excluded);
    }

    void add_intel_adapter() {
        // A further subkey beside the seeded adapter, which stays and comes first in the expected
        // lists. DriverDesc and DriverVersion hold the name and driver that kIntelAdapter expects
        // back.
        auto key = std::string(kClassKey) + "\\0001";
        sim->set_registry_value(Hive::local_machine, key, "DriverDesc", platform::reg_text(kIntelAdapter.name));
        sim->set_registry_value(Hive::local_machine, key, "MatchingDeviceId",
                                platform::reg_text("pci\\ven_8086&dev_4680"));
        sim->set_registry_value(Hive::local_machine, key, "DriverVersion", platform::reg_text(*kIntelAdapter.driver));
    }

    fs::path system32() const { return sim->drive() / "Windows" / "System32"; }
    // Puts both the library and its state in place, and has to run before open(), which decides
    // whether monitor.nvml is set. set_nvml_state() rewrites the state alone, so a monitor that is
    // already open reads the new values.
    void install_nvml(const FakeNvmlState& state) { test::install_fake_nvml(sim->drive(), FAKE_NVML_PATH, state); }
    void set_nvml_state(const FakeNvmlState& state) { test::write_fake_nvml_state(system32(), state); }

    test::FakeProcesses processes;
    test::FakeSystemInfo info;
    test::FakeClock clock;
    std::map<std::uint32_t, int> percents;
};

// Keeps the order of the groups, so one comparison checks both which groups were chosen and how
// they were sorted.
std::vector<std::string> apps(const std::vector<ProcessGroup>& groups) {
    std::vector<std::string> names;
    for (const auto& g : groups)
        names.push_back(g.app);
    return names;
}

// --- background load and groups ---

TEST_F(MonitorTest, SnapshotGroupsBackgroundProcessesAndLeavesOutProtectedOnesAndGames) {
    // The last three programs must stay out of the load: one from the Windows folder, a service in
    // session 0 and a stored game. Their figures are large, so any of them slipping into the sums
    // would show at once.
    run("chrome.exe", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", 100 * kMiB, 3);
    run("chrome.exe", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", 200 * kMiB, 2);
    run("helper.exe", "C:\\Tools\\helper.exe", 50 * kMiB, 1);
    run("svchost.exe", "C:\\Windows\\System32\\svchost.exe", 900 * kMiB, 40);
    run("sqlservr.exe", "C:\\Program Files\\SQL\\sqlservr.exe", 900 * kMiB, 30, 0); // a service
    run("RainbowSix.exe", "C:\\Games\\R6\\RainbowSix.exe", 4 * kGiB, 50);
    auto monitor = open();

    // a stored game matches whatever its case; "chrome" is no exe name of a running program
    auto [snapshot, list] = second_snapshot(monitor, {"RAINBOWSIX.EXE", "chrome"});

    // The count and the list cover all six processes; only the background sums leave some out.
    // What remains is 3 + 2 + 1 = 6 percent and 100 + 200 + 50 = 350 MiB, with both Chrome
    // processes merged into one group of 5 percent.
    EXPECT_EQ(snapshot.process_count, 6u);
    EXPECT_EQ(list.size(), 6u);
    EXPECT_FLOAT_EQ(snapshot.background_cpu, 6.0f);
    EXPECT_EQ(snapshot.background_memory, 350 * kMiB);
    ASSERT_EQ(apps(snapshot.top), (std::vector<std::string>{"Google Chrome", "helper"}));
    EXPECT_FLOAT_EQ(snapshot.top[0].cpu, 5.0f);
    EXPECT_EQ(snapshot.top[0].memory, 300 * kMiB);
    EXPECT_EQ(snapshot.top[0].count, 2u);
    EXPECT_EQ(snapshot.top[0].program_class, ProgramClass::known);
    EXPECT_EQ(snapshot.top[1].count, 1u);
    EXPECT_EQ(snapshot.top[1].program_class, ProgramClass::unknown);
}

TEST_F(MonitorTest, SnapshotKeepsTheEightBusiestGroupsTiesByMemory) {
    struct Program {
        const char* name;
        int percent;
        std::uint64_t memory;
    };
    // Nine programs for eight places. "h" has the most memory but the least CPU and drops out,
    // since memory only breaks ties: "d" and "e" both use 7 percent, and "e" comes first with 300
    // against 100 MiB.
    const Program programs[] = {{"a", 5, 10}, {"b", 9, 10}, {"c", 2, 10},  {"d", 7, 100}, {"e", 7, 300},
                                {"f", 3, 10}, {"g", 8, 10}, {"h", 1, 900}, {"i", 4, 10}};
    for (const auto& p : programs)
        run(std::string(p.name) + ".exe", std::string("C:\\Tools\\") + p.name + ".exe", p.memory * kMiB, p.percent);
    auto monitor = open();

    auto [snapshot, list] = second_snapshot(monitor);

    EXPECT_EQ(apps(snapshot.top), (std::vector<std::string>{"b", "g", "e", "d", "a", "i", "f", "c"}));
    // 5 + 9 + 2 + 7 + 7 + 3 + 8 + 1 + 4 = 46, including the 1 percent of "h".
    EXPECT_FLOAT_EQ(snapshot.background_cpu, 46.0f) << "the dropped group still counts in the sums";
}

TEST_F(MonitorTest, FirstSnapshotShowsNoProcessLoadYet) {
    run("helper.exe", "C:\\Tools\\helper.exe", 50 * kMiB, 20);
    auto monitor = open();
    // With no earlier sample to compare with, these 5000 ms must not be taken for load since the
    // start of the monitor. The process is still listed, with a share of 0.
    processes.table[0].cpu_ms = 5000; // used before the monitor's first sample

    auto [snapshot, list] = take_snapshot(monitor, {});

    EXPECT_EQ(snapshot.background_cpu, 0.0f);
    ASSERT_EQ(snapshot.top.size(), 1u);
    EXPECT_EQ(snapshot.top[0].cpu, 0.0f);
}

// --- the figures of the ports ---

TEST_F(MonitorTest, SnapshotTakesItsFiguresFromThePorts) {
    // Each pair is idle time, then total time. These values must be set before open(), which
    // stores them as the baseline for the first snapshot's processor load.
    info.times = {{1000, 2000}, {1000, 2000}};
    info.brands = {"  AMD Ryzen 7 7800X3D 8-Core Processor  ", "AMD Ryzen 7 7800X3D 8-Core Processor"};
    info.cores = 1;
    info.memory_figures = {16 * kGiB, 6 * kGiB};
    info.uptime = 5'432'999;
    auto monitor = open();
    // The first processor was idle for 500 of 1000 units and the second for none of 1000, so 1500
    // of 2000 were busy: 75 percent overall and 100 percent on the busiest core.
    info.times = {{1500, 3000}, {1000, 3000}};
    clock.set_wall(base::WallTime(1'700'000'123'456ms));

    auto [s, list] = take_snapshot(monitor, {});

    EXPECT_EQ(s.at, 1'700'000'123'456);
    EXPECT_EQ(s.cpu.name, "AMD Ryzen 7 7800X3D 8-Core Processor");
    EXPECT_EQ(s.cpu.cores, 1u);
    EXPECT_EQ(s.cpu.threads, 2u);
    EXPECT_FLOAT_EQ(s.cpu.usage, 75.0f);
    EXPECT_FLOAT_EQ(s.cpu.busiest_core, 100.0f);
    EXPECT_EQ(s.cpu.temperature, std::nullopt) << "nothing publishes a temperature";
    EXPECT_EQ(s.cpu.temperature_source, std::nullopt);
    // The port gives total and available memory, and used is the difference: 16 - 6 = 10 GiB.
    EXPECT_EQ(s.memory_used, 10 * kGiB);
    EXPECT_EQ(s.memory_total, 16 * kGiB);
    EXPECT_EQ(s.os, "Windows 11 Pro");
    // Milliseconds are cut to whole seconds, not rounded: 5,432,999 ms gives 5432.
    EXPECT_EQ(s.uptime, 5432u);
    EXPECT_EQ(s.gpus, std::vector<GpuInfo>{kSeededNvidiaAdapter});
}

// The product name changes only with an upgrade: it is read along with the volumes.
TEST_F(MonitorTest, VolumesAndProductNameAreReadOnTheFirstAndEverySixteenthSnapshot) {
    // A volume without a size is left out, and trailing backslashes are removed from the mount,
    // even the doubled one of "D:". The expected list below therefore has two entries.
    info.volume_table = {{"C:\\", "System", 500 * kGiB, 100 * kGiB, false},
                         {"E:\\", "", 0, 0, true}, // an empty card reader
                         {"D:\\\\", "Daten", 2000 * kGiB, 1500 * kGiB, true}};
    auto monitor = open();
    EXPECT_EQ(info.volume_queries, 1) << "opening loads the volume list";
    const std::vector<DiskInfo> first{{"C:", "System", 500 * kGiB, 100 * kGiB, false},
                                      {"D:", "Daten", 2000 * kGiB, 1500 * kGiB, true}};

    auto snapshot = take_snapshot(monitor, {}).first;
    EXPECT_EQ(snapshot.disks, first);
    EXPECT_EQ(snapshot.os, "Windows 11 Pro");
    EXPECT_EQ(info.volume_queries, 2);
    // Both sources change right after the first snapshot. Calls 2 to 15 must go on showing the old
    // values, which proves that they come from the stored copy.
    info.volume_table[0].free = 90 * kGiB;
    sim->set_registry_value(Hive::local_machine, kVersionKey, "ProductName", platform::reg_text("Windows 10 Home"));
    for (int call = 2; call <= 15; ++call) {
        snapshot = take_snapshot(monitor, {}).first;
        EXPECT_EQ(snapshot.disks, first) << "call " << call;
        EXPECT_EQ(snapshot.os, "Windows 11 Pro") << "call " << call;
    }
    EXPECT_EQ(info.volume_queries, 2);

    auto sixteenth = take_snapshot(monitor, {}).first;
    EXPECT_EQ(info.volume_queries, 3);
    ASSERT_EQ(sixteenth.disks.size(), 2u);
    EXPECT_EQ(sixteenth.disks[0].free, 90 * kGiB);
    // The registry now says "Windows 10 Home", but the build number was left alone and still marks
    // the system as Windows 11, so only the edition changes.
    EXPECT_EQ(sixteenth.os, "Windows 11 Home");
}

TEST(CpuLoad, FromTwoSamplesOfProcessorTimes) {
    struct Case {
        const char* what;
        std::vector<CpuTimes> stored;
        std::vector<CpuTimes> fresh;
        float usage;
        float busiest;
    };
    // Usage is the busy part of all time passed, not the mean of the processors. In "weighted by
    // time" 300 of 400 units were idle, which gives 25 percent, where a mean of 100 and 0 would
    // give 50. In "only processors in both" the second processor has no earlier sample and is
    // skipped, leaving 80 of 100 units busy.
    const Case cases[] = {
        {"half and fully busy", {{0, 0}, {0, 0}}, {{50, 100}, {0, 100}}, 75, 100},
        {"weighted by time", {{0, 0}, {0, 0}}, {{0, 100}, {300, 300}}, 25, 100},
        {"the query failed", {{0, 0}}, {}, 0, 0},
        {"no sample before", {}, {{10, 100}}, 0, 0},
        {"no time passed", {{40, 100}}, {{40, 100}}, 0, 0},
        {"only processors in both", {{0, 0}}, {{20, 100}, {0, 100}}, 80, 80},
        {"more idle than time is clamped", {{0, 0}}, {{150, 100}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeSystemInfo info;
        info.times = c.fresh;
        // cpu_load() overwrites the samples it is given, so it gets a copy of the constant case.
        // After a failed query the stored list ends up empty, and the next call then has no
        // baseline.
        auto stored = c.stored;
        auto load = cpu_load(info, stored);
        EXPECT_FLOAT_EQ(load.usage, c.usage);
        EXPECT_FLOAT_EQ(load.busiest_core, c.busiest);
        EXPECT_EQ(stored.size(), c.fresh.size()) << "the fresh times replace the stored ones";
    }
}

TEST_F(MonitorTest, OsNameFromTheRegistry) {
    struct Case {
        std::optional<platform::RegValue> product;
        std::optional<platform::RegValue> build;
        const char* expected;
    };
    using platform::reg_dword;
    using platform::reg_text;
    // The build number decides: from 22000 on, "Windows 10" in the product name becomes "Windows
    // 11", while 21999 leaves it as it is. Names without "Windows 10", such as the server's, stay
    // unchanged whatever the build. A build that is missing or no number changes nothing, and a
    // product name that is missing or not text gives plain "Windows".
    const Case cases[] = {
        {reg_text("Windows 10 Pro"), reg_text("22631"), "Windows 11 Pro"},
        {reg_text("Windows 10 Home"), reg_text("22000"), "Windows 11 Home"},
        {reg_text("Windows 10 Pro"), reg_text("21999"), "Windows 10 Pro"},
        {reg_text("Windows 10 Pro"), reg_text("19045"), "Windows 10 Pro"},
        {reg_text("Windows 10 Pro"), std::nullopt, "Windows 10 Pro"},
        {reg_text("Windows 10 Pro"), reg_text("abc"), "Windows 10 Pro"},
        {reg_text("Windows Server 2022"), reg_text("26100"), "Windows Server 2022"},
        {std::nullopt, reg_text("22631"), "Windows"},
        {reg_dword(10), reg_text("22631"), "Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        for (auto [name, value] : {std::pair{"ProductName", c.product}, std::pair{"CurrentBuildNumber", c.build}}) {
            // A missing value must be deleted, or the one from the simulated machine or the
            // previous case would still be read.
            if (value)
                sim->set_registry_value(Hive::local_machine, kVersionKey, name, *value);
            else
                sim->delete_registry_value(Hive::local_machine, kVersionKey, name);
        }
        EXPECT_EQ(windows_product_name(), c.expected);
    }
    sim->delete_registry_key(Hive::local_machine, kVersionKey);
    EXPECT_EQ(windows_product_name(), "Windows") << "without the key";
}

// --- graphics cards ---

TEST_F(MonitorTest, NvmlMissingListsEveryDisplayAdapterWithItsReason) {
    add_intel_adapter();
    auto monitor = open();
    // A missing library is no error: opening succeeds, and the cards are then listed from the
    // registry alone.
    EXPECT_FALSE(monitor.nvml);
    EXPECT_EQ(read_nvidia_gpus(monitor), (std::vector<GpuInfo>{kSeededNvidiaAdapter, kIntelAdapter}));
}

TEST_F(MonitorTest, NvmlDeviceTakesThePlaceOfItsAdapter) {
    add_intel_adapter();
    install_nvml({.driver = "551.86", .devices = {rtx4070()}});
    auto monitor = open();
    // The live entry replaces the seeded adapter instead of joining it, so the card is not listed
    // twice. The Intel adapter, which NVML does not know, is kept.
    EXPECT_EQ(read_nvidia_gpus(monitor), (std::vector<GpuInfo>{rtx4070_live(), kIntelAdapter}));
}

TEST_F(MonitorTest, NvmlReadingThatFailsIsNullAlone) {
    struct Case {
        const char* what;
        void (*change)(FakeNvmlState&);
        void (*expect)(GpuInfo&);
    };
    // Each case breaks one thing in the library's state and makes the matching change to the
    // expected entry, so every other field must still be right. Used and total memory come and go
    // together. A name of 96 characters leaves no room for the terminating null in a 96-byte
    // buffer and gets the same substitute as a missing one. The last case fails through the call's
    // return status instead of a missing value.
    const Case cases[] = {
        {"fan", [](FakeNvmlState& s) { s.devices[0].fan_percent.reset(); }, [](GpuInfo& g) { g.fan_percent.reset(); }},
        {"usage", [](FakeNvmlState& s) { s.devices[0].usage.reset(); }, [](GpuInfo& g) { g.usage.reset(); }},
        {"temperature", [](FakeNvmlState& s) { s.devices[0].temperature.reset(); },
         [](GpuInfo& g) { g.temperature.reset(); }},
        {"clock", [](FakeNvmlState& s) { s.devices[0].clock_mhz.reset(); }, [](GpuInfo& g) { g.clock_mhz.reset(); }},
        {"power", [](FakeNvmlState& s) { s.devices[0].power_mw.reset(); }, [](GpuInfo& g) { g.power_watts.reset(); }},
        {"memory", [](FakeNvmlState& s) { s.devices[0].memory_total.reset(); },
         [](GpuInfo& g) {
             g.memory_used.reset();
             g.memory_total.reset();
         }},
        {"name", [](FakeNvmlState& s) { s.devices[0].name.reset(); },
         [](GpuInfo& g) { g.name = "NVIDIA-Grafikkarte"; }},
        {"name too long for NVML's buffer", [](FakeNvmlState& s) { s.devices[0].name = std::string(96, 'x'); },
         [](GpuInfo& g) { g.name = "NVIDIA-Grafikkarte"; }},
        {"driver", [](FakeNvmlState& s) { s.driver.reset(); }, [](GpuInfo& g) { g.driver.reset(); }},
        {"fan by status", [](FakeNvmlState& s) { s.status["nvmlDeviceGetFanSpeed"] = 999; },
         [](GpuInfo& g) { g.fan_percent.reset(); }},
    };
    const FakeNvmlState full{.driver = "551.86", .devices = {rtx4070()}};
    install_nvml(full);
    // One monitor serves all cases while only the state changes beneath it, so the test also shows
    // that readings are taken anew on each call.
    auto monitor = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the full state again, so that the changes of earlier cases do not add up.
        auto state = full;
        c.change(state);
        set_nvml_state(state);
        auto expected = rtx4070_live();
        c.expect(expected);
        EXPECT_EQ(read_nvidia_gpus(monitor), std::vector<GpuInfo>{expected});
    }
}

TEST_F(MonitorTest, NvmlStartAndDeviceFailures) {
    auto unopened = rtx4070();
    unopened.opens = false;
    auto second = rtx4070();
    second.name = "NVIDIA GeForce RTX 4090";
    auto second_live = rtx4070_live();
    second_live.name = "NVIDIA GeForce RTX 4090";
    struct Case {
        const char* what;
        FakeNvmlState state;
        bool loaded;
        std::vector<GpuInfo> expected;
    };
    // "loaded" tells whether the monitor keeps the library. A failed start drops it; a failed
    // count keeps it, yet the cards still come from the registry, just as with no devices. Once
    // the library counts at least one device, the NVIDIA adapter is no longer listed, and a device
    // that does not open is skipped without stopping the ones after it.
    const Case cases[] = {
        {"the start fails",
         {.driver = "551.86", .devices = {rtx4070()}, .status = {{"nvmlInit_v2", 9}}},
         false,
         {kSeededNvidiaAdapter, kIntelAdapter}},
        {"the count fails",
         {.driver = "551.86", .devices = {rtx4070()}, .status = {{"nvmlDeviceGetCount_v2", 999}}},
         true,
         {kSeededNvidiaAdapter, kIntelAdapter}},
        {"no devices", {.driver = "551.86"}, true, {kSeededNvidiaAdapter, kIntelAdapter}},
        // the library owns the NVIDIA cards even when it cannot open one
        {"the device does not open", {.driver = "551.86", .devices = {unopened}}, true, {kIntelAdapter}},
        {"the first of two does not open",
         {.driver = "551.86", .devices = {unopened, second}},
         true,
         {second_live, kIntelAdapter}},
    };
    add_intel_adapter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install_nvml(c.state);
        // Opened after the install and destroyed at the end of each round, so every case starts
        // its own copy of the library state.
        auto monitor = open();
        EXPECT_EQ(monitor.nvml != nullptr, c.loaded);
        EXPECT_EQ(read_nvidia_gpus(monitor), c.expected);
    }
}

TEST_F(MonitorTest, NvmlIsShutDownWithTheMonitor) {
    install_nvml({.driver = "551.86", .devices = {rtx4070()}});
    {
        auto monitor = open();
        take_snapshot(monitor, {});
        // Leaves two monitor objects in this block. The one moved from must not shut the library
        // down when it is destroyed, or the count below would be 2.
        auto moved = std::move(monitor); // the automation thread may move it into place
        EXPECT_EQ(test::read_fake_nvml_state(system32()).shutdowns, 0);
    }
    // The fake library keeps its counters in its state beside the DLL, so they can still be read
    // after the monitor is gone.
    auto state = test::read_fake_nvml_state(system32());
    EXPECT_EQ(state.inits, 1);
    EXPECT_EQ(state.shutdowns, 1);
}

TEST_F(MonitorTest, NvmlLinuxLibraryWhenTheSystemFolderHasNone) {
    auto linux_device = rtx4070();
    linux_device.name = "NVIDIA GeForce RTX 4080";
    // Name and driver version differ from the card installed later in the system folder, so the
    // result tells which of the two libraries was used.
    auto linux_library = test::install_fake_nvml_at(dir / "lib", "libnvidia-ml.so.1", FAKE_NVML_PATH,
                                                    {.driver = "550.54", .devices = {linux_device}});
    auto linux_live = rtx4070_live("550.54");
    linux_live.name = "NVIDIA GeForce RTX 4080";
    {
        auto monitor = open(linux_library.string());
        EXPECT_EQ(read_nvidia_gpus(monitor), std::vector<GpuInfo>{linux_live});
    }
    // Both libraries exist from here on, and the second monitor gets the same Linux path as the
    // first.
    install_nvml({.driver = "551.86", .devices = {rtx4070()}});
    auto monitor = open(linux_library.string());
    EXPECT_EQ(read_nvidia_gpus(monitor), std::vector<GpuInfo>{rtx4070_live()}) << "nvml.dll comes first";
}

// --- JSON ---

TEST(SnapshotJson, KeysInOrder) {
    Snapshot s;
    s.at = 1'700'000'000'123;
    s.cpu = {"AMD Ryzen 7 7800X3D", 8, 16, 12.5f, 0.1f, 55.5, "MSI Afterburner"};
    s.gpus = {adapter("Intel(R) Arc A750", "Intel", std::nullopt)};
    s.memory_used = 10 * kGiB;
    s.memory_total = 32 * kGiB;
    s.disks = {{"C:", "System", 1000, 400, false}};
    s.process_count = 3;
    s.background_cpu = 1.5f;
    s.background_memory = 4096;
    s.top = {{"Discord", 1.5f, 4096, 2, ProgramClass::known}};
    s.os = "Windows 11 Pro";
    s.uptime = 3600;

    // Compared as one string, so the order of the keys and the number format count too: 0.1f must
    // appear as 0.1, without the extra digits of a conversion to double. Unset values are written
    // as null, not left out.
    EXPECT_EQ(base::json::write_compact(write_json(s)),
              R"({"at":1700000000123,)"
              R"("cpu":{"name":"AMD Ryzen 7 7800X3D","cores":8,"threads":16,"usage":12.5,"busiestCore":0.1,)"
              R"("temperature":55.5,"temperatureSource":"MSI Afterburner"},)"
              R"("gpus":[{"name":"Intel(R) Arc A750","vendor":"Intel","driver":null,"usage":null,"temperature":null,)"
              R"("clockMhz":null,"memoryUsed":null,"memoryTotal":null,"powerWatts":null,"fanPercent":null,)"
              R"("reason":"Live-Werte für Intel-Grafikkarten werden noch nicht unterstützt."}],)"
              R"("memoryUsed":10737418240,"memoryTotal":34359738368,)"
              R"("disks":[{"mount":"C:","label":"System","total":1000,"free":400,"removable":false}],)"
              R"("processCount":3,"backgroundCpu":1.5,"backgroundMemory":4096,)"
              R"("top":[{"app":"Discord","cpu":1.5,"memory":4096,"count":2,"class":"known"}],)"
              R"("os":"Windows 11 Pro","uptime":3600})");

    s.cpu.temperature.reset();
    s.cpu.temperature_source.reset();
    auto cpu = write_json(s.cpu);
    EXPECT_TRUE(cpu["temperature"].is_null());
    EXPECT_TRUE(cpu["temperatureSource"].is_null());
}

// --- this machine ---

TEST(MonitorProcFiles, KernelTextsAsTheMonitorReadsThem) {
    using namespace platform::linux_impl;
    // The columns are user, nice, system, idle, iowait, irq, softirq, steal and the two guest
    // times. For cpu0 the first eight add up to 1000 ticks, 840 of them idle or iowait. The short
    // cpu1 line checks that missing columns count as 0.
    const char* stat = "cpu  10 0 10 80 0 0 0 0 0 0\n"
                       "cpu0 100 5 20 800 40 3 2 30 50 7\n"
                       "cpu1 1 2 3 4\n"
                       "intr 12345 1 2\n";
    // At 100 ticks a second one tick is 100,000 units of 100 ns, so 1000 ticks make 100,000,000.
    // At 250 ticks, tested further down, a tick is 40,000 units and the same line gives
    // 40,000,000.
    auto times = parse_proc_stat(stat, 100);
    ASSERT_EQ(times.size(), 2u) << "the sum line is no processor";
    EXPECT_EQ(times[0].idle, 84'000'000u) << "idle and iowait";
    EXPECT_EQ(times[0].total, 100'000'000u) << "the guest times are part of user already";
    EXPECT_EQ(times[1].idle, 400'000u);
    EXPECT_EQ(times[1].total, 1'000'000u);
    EXPECT_EQ(parse_proc_stat(stat, 250)[0].total, 40'000'000u);
    EXPECT_TRUE(parse_proc_stat("", 100).empty());
    // counts too large for 100-ns units stop at the largest value instead of wrapping below the idle time
    auto huge = parse_proc_stat("cpu0 1 0 0 184467440737095\ncpu1 1 0 0 18446744073709551615\n", 100);
    ASSERT_EQ(huge.size(), 2u);
    // The idle time of cpu0 just fits into 64 bits, and the one user tick of 100,000 units pushes
    // the total past the limit. For cpu1 the idle time alone is already too large.
    EXPECT_EQ(huge[0].idle, 18'446'744'073'709'500'000u);
    EXPECT_EQ(huge[0].total, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(huge[1].idle, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(huge[1].total, std::numeric_limits<std::uint64_t>::max());

    auto memory = parse_meminfo("MemTotal:       16318412 kB\nMemFree:  1000 kB\nMemAvailable:    8123456 kB\n");
    EXPECT_EQ(memory.total, 16318412ull * 1024);
    EXPECT_EQ(memory.available, 8123456ull * 1024);
    // Without a MemAvailable line, MemFree takes its place; above, where both exist, MemAvailable
    // wins. The kernel's kB are 1024 bytes.
    EXPECT_EQ(parse_meminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n").available, 1024u * 1024);

    // two sockets of two cores with two threads each
    std::string cpuinfo;
    // Processors 0 to 3 are on socket 0 and 4 to 7 on socket 1, with core ids 0 and 1 on each.
    // Core ids repeat between sockets, so cores must be counted by the pair of both ids: four
    // here, where the core id alone would give two.
    for (int p = 0; p < 8; ++p)
        cpuinfo += "processor\t: " + std::to_string(p) +
                   "\nmodel name\t: Intel(R) Xeon(R) Gold 6130\nphysical id\t: " + std::to_string(p / 4) +
                   "\ncore id\t\t: " + std::to_string(p % 2) + "\n\n";
    auto cpus = parse_cpuinfo(cpuinfo);
    EXPECT_EQ(cpus.brands, std::vector<std::string>(8, "Intel(R) Xeon(R) Gold 6130"));
    EXPECT_EQ(cpus.physical_cores, 4u);
    // A text without model names still gives one empty brand per processor, so the length of the
    // list remains the number of threads.
    auto bare = parse_cpuinfo("processor\t: 0\nBogoMIPS\t: 48.00\n\nprocessor\t: 1\nBogoMIPS\t: 48.00\n");
    EXPECT_EQ(bare.brands, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(bare.physical_cores, 0u) << "unknown";

    auto mounts = parse_mounts("/dev/sdb1 /media/usb\\040stick vfat rw 0 0\nproc /proc proc rw 0 0\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].device, "/dev/sdb1");
    // The kernel writes a space in a mount point as the octal escape \040, which has to be turned
    // back.
    EXPECT_EQ(mounts[0].mount_point, "/media/usb stick");
    EXPECT_EQ(mounts[0].type, "vfat");
}

class MonitorRealMachine : public test::SimTest {};

TEST_F(MonitorRealMachine, ReadsThisLinuxMachine) {
    auto& info = sim->system_info();
    auto times = info.cpu_times();
    // Stops the test here, since times[0] is read below.
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.size(), info.cpu_brands().size());
    auto uptime_s = static_cast<double>(info.uptime_ms()) / 1000.0;
    ASSERT_GT(uptime_s, 0);
    // a processor's counted time is about the time since the start, in 100-ns units
    double counted_s = static_cast<double>(times[0].total) / 1e7;
    // The bounds are wide because the two clocks only roughly agree, yet a unit wrong by a factor
    // of ten would still fall outside them.
    EXPECT_GT(counted_s, uptime_s * 0.3);
    EXPECT_LT(counted_s, uptime_s * 1.5);
    EXPECT_LE(times[0].idle, times[0].total);

    auto memory = info.memory();
    EXPECT_GT(memory.total, 0u);
    EXPECT_LE(memory.available, memory.total);

    auto volumes = info.volumes();
    ASSERT_FALSE(volumes.empty());
    // The Windows drive comes first; the volumes after it carry Linux mount points and so start
    // with a slash.
    EXPECT_EQ(volumes[0].mount, "C:\\");
    EXPECT_GT(volumes[0].total, 0u);
    EXPECT_LE(volumes[0].free, volumes[0].total);
    for (std::size_t i = 1; i < volumes.size(); ++i)
        EXPECT_TRUE(volumes[i].mount.starts_with("/")) << volumes[i].mount;
}

TEST_F(MonitorRealMachine, SnapshotOfThisMachine) {
    // Without arguments the monitor uses its default ports instead of the fakes, so only facts
    // that hold on any test machine are checked, such as this test's own process being in the
    // list.
    auto monitor = open_system_monitor();
    auto [snapshot, list] = take_snapshot(monitor, {});
    EXPECT_EQ(snapshot.process_count, list.size());
    EXPECT_TRUE(
        std::ranges::any_of(list, [](const ProcessEntry& p) { return p.pid == static_cast<std::uint32_t>(getpid()); }));
    EXPECT_GT(snapshot.cpu.threads, 0u);
    EXPECT_GT(snapshot.memory_total, 0u);
    ASSERT_FALSE(snapshot.disks.empty());
    EXPECT_EQ(snapshot.disks[0].mount, "C:");
    EXPECT_EQ(snapshot.os, "Windows 11 Pro");
}

} // namespace
} // namespace pelvaro::system
