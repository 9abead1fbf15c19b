/*
 * Runs tool_statuses and find_installed_exe against a simulated machine. Tests plant uninstall
 * keys, program files or process entries and then read back what is reported for a tool. The
 * fixture's status() computes everything anew on each call, so a test can change the machine
 * between two expectations and see the effect. The cases settle which registry entry decides, when
 * the program file supplies the version, and how the parts of a tool add up to its installed and
 * running flags.
 */
#include "core/tools/tool_status.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sim_fixture.hpp"

namespace pelvaro::tools {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegType;
using platform::RegValue;

// The hive is passed separately to entry(), so this one path serves both the machine's and the
// user's uninstall key.
constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kUninstall32 = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class ToolStatusTest : public test::SimTest {
protected:
    // Sets the values one by one and clears nothing beforehand. A test that writes the same subkey
    // again with fewer values has to delete the key first, or the old ones stay.
    void entry(Hive hive, std::string_view root, std::string_view subkey,
               std::vector<std::pair<std::string, RegValue>> values) {
        auto key = std::string(root) + "\\" + std::string(subkey);
        for (const auto& [name, value] : values)
            sim->set_registry_value(hive, key, name, value);
    }
    // A program file on the simulated drive, with the version its resource states.
    void program_file(const std::string& windows_path, std::optional<std::string> version) {
        // The Windows path is mapped to a real path on the host, where the parent folders have to
        // exist before the file can be written.
        auto native = sim->environment().native_path(windows_path);
        fs::create_directories(native.parent_path());
        test::write_file(native, "MZ");
        // The file holds just the two bytes "MZ", so no version can be read from its content. It
        // is registered with the simulation instead, under the Windows path and not the native
        // one.
        if (version)
            sim->set_version_string(windows_path, "ProductVersion", *version);
    }
    // The reference points into the statuses member, which the next call replaces. Use one result
    // before asking for another, and do not hold two at once. An unknown id throws, so a mistyped
    // id fails the test.
    const ToolStatus& status(std::string_view id) {
        statuses = tool_statuses(processes);
        for (const auto& s : statuses)
            if (s.id == id)
                return s;
        throw std::runtime_error("no such tool");
    }
    // at() throws for a part the tool does not have, so a wrong index cannot pass as a missing
    // version.
    static std::optional<std::string> version_of(const ToolStatus& s, std::size_t part) {
        return s.parts.at(part).version;
    }

    // Empty unless a test fills it, which means that no program is running.
    std::vector<system::ProcessEntry> processes;
    // Owns the objects that status() hands out by reference.
    std::vector<ToolStatus> statuses;
};

TEST_F(ToolStatusTest, AFreshMachineHasNothingInstalledOrRunning) {
    auto all = tool_statuses({});
    // ASSERT, because the lines below index the vector and would read past its end if a tool were
    // missing.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "afterburner");
    EXPECT_EQ(all[1].id, "capframex");
    EXPECT_EQ(all[2].id, "hwinfo");
    EXPECT_TRUE(all[0].via_browser);
    EXPECT_FALSE(all[1].via_browser);
    for (const auto& s : all) {
        EXPECT_FALSE(s.installed) << s.id;
        EXPECT_FALSE(s.running) << s.id;
        for (const auto& part : s.parts)
            EXPECT_FALSE(part.installed) << part.name;
    }
    // Compares the whole text, so the order of the members counts too, and an unknown version has
    // to appear as null instead of being left out. The adjacent raw literals join into one string
    // without line breaks.
    EXPECT_EQ(base::json::write_compact(write_json(all[2])),
              R"({"id":"hwinfo","name":"HWiNFO64","description":"Liest nahezu alle Sensoren des PCs aus.",)"
              R"("features":["Temperaturen und Spannungen","Takt und Lüfterdrehzahlen","RAM-Informationen",)"
              R"("Sensorprotokolle"],"publisher":"REALiX","page":"https://www.hwinfo.com/download/",)"
              R"("hint":"Ist in HWiNFO „Shared Memory Support“ eingeschaltet, zeigt Pelvaro darüber die )"
              R"(CPU-Temperatur an.","viaBrowser":false,"installed":false,"running":false,)"
              R"("parts":[{"name":"HWiNFO64","installed":false,"version":null}]})");
}

TEST_F(ToolStatusTest, TheDisplayNameMustBeginWithTheMatchTextInAnyCase) {
    entry(
        Hive::local_machine, kUninstall, "HWiNFO64",
        {{"DisplayName", platform::reg_text("HWiNFO64 Version 8.12")}, {"DisplayVersion", platform::reg_text("8.12")}});
    // Contains the product name, but not at the start. A plain substring search would take this
    // entry for the first part of afterburner.
    entry(Hive::local_machine, kUninstall, "Tools",
          {{"DisplayName", platform::reg_text("Tools for MSI Afterburner")},
           {"DisplayVersion", platform::reg_text("1.0")}});
    EXPECT_TRUE(status("hwinfo").installed);
    EXPECT_EQ(version_of(status("hwinfo"), 0), "8.12");
    EXPECT_FALSE(status("afterburner").parts[0].installed);
}

TEST_F(ToolStatusTest, TheFirstMatchingEntryInReadingOrderDecides) {
    // Entries are added from the last place read to the first, so each new one has to displace the
    // answer before it. The versions fall from 3.0 to 2.0 to 1.0, so picking the highest version
    // would fail here.
    entry(Hive::current_user, kUninstall, "CapFrameX",
          {{"DisplayName", platform::reg_text("CapFrameX")}, {"DisplayVersion", platform::reg_text("3.0")}});
    entry(Hive::local_machine, kUninstall32, "CapFrameX",
          {{"DisplayName", platform::reg_text("CapFrameX")}, {"DisplayVersion", platform::reg_text("2.0")}});
    EXPECT_EQ(version_of(status("capframex"), 0), "2.0") << "WOW6432Node is read before the user's key";
    // The name in capitals also shows that case is ignored: if it counted, this entry would be
    // skipped and the answer would stay 2.0.
    entry(Hive::local_machine, kUninstall, "CapFrameX",
          {{"DisplayName", platform::reg_text("CAPFRAMEX")}, {"DisplayVersion", platform::reg_text("1.0")}});
    EXPECT_EQ(version_of(status("capframex"), 0), "1.0") << "the 64-bit key comes first";
}

TEST_F(ToolStatusTest, TextValuesOfEveryTextTypeCountAndOthersAreMissing) {
    struct Case {
        RegValue name;
        // Empty means that DisplayVersion is not written at all, unlike the row where it exists as
        // a number.
        std::optional<RegValue> version;
        bool installed;
        std::optional<std::string> expected;
    };
    // A multi-text value is read as its strings joined by line breaks: "1.7" and "beta" give
    // "1.7\nbeta", and a name made of "CapFrameX" and "x" still begins with the match text. A
    // number as the version only loses the version, while a number as the name loses the whole
    // entry.
    const std::vector<Case> cases{
        {platform::reg_text("CapFrameX", RegType::expand_sz), platform::reg_text("1.7", RegType::expand_sz), true,
         "1.7"},
        {platform::reg_multi_text({"CapFrameX", "x"}), platform::reg_multi_text({"1.7", "beta"}), true, "1.7\nbeta"},
        {platform::reg_text("CapFrameX"), platform::reg_dword(17), true, std::nullopt},
        {platform::reg_text("CapFrameX"), std::nullopt, true, std::nullopt},
        {platform::reg_dword(1), platform::reg_text("1.7"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Without this, the row that has no version would find the number left by the row before
        // it and would no longer test a missing value.
        sim->delete_registry_key(Hive::local_machine, std::string(kUninstall) + "\\CapFrameX");
        std::vector<std::pair<std::string, RegValue>> values{{"DisplayName", c.name}};
        if (c.version)
            values.emplace_back("DisplayVersion", *c.version);
        entry(Hive::local_machine, kUninstall, "CapFrameX", values);
        const auto& s = status("capframex");
        EXPECT_EQ(s.installed, c.installed) << base::json::write_compact(write_json(s));
        EXPECT_EQ(version_of(s, 0), c.expected) << base::json::write_compact(write_json(s));
    }
}

TEST_F(ToolStatusTest, WithoutDisplayVersionTheProgramFileTellsTheVersion) {
    // the install location is searched without its quotes, before the Program Files folders
    program_file("C:\\Tools\\HW\\HWiNFO64.EXE", "8.14");
    // The two copies state different versions, so the version alone tells which file was found.
    program_file("C:\\Program Files\\HWiNFO64\\HWiNFO64.EXE", "8.00");
    entry(Hive::local_machine, kUninstall, "HWiNFO64",
          {{"DisplayName", platform::reg_text("HWiNFO64")},
           {"InstallLocation", platform::reg_text("\"C:\\Tools\\HW\"")}});
    EXPECT_EQ(version_of(status("hwinfo"), 0), "8.14");
    EXPECT_EQ(find_installed_exe("HWiNFO64.EXE", {"HWiNFO64"}, "\"C:\\Tools\\HW\""), "C:\\Tools\\HW\\HWiNFO64.EXE");
    // An install location that holds no such file is no error; the search goes on to the named
    // folder under Program Files.
    EXPECT_EQ(find_installed_exe("HWiNFO64.EXE", {"HWiNFO64"}, "C:\\Nirgends"),
              "C:\\Program Files\\HWiNFO64\\HWiNFO64.EXE");

    // an entry without any file found is installed without a version
    entry(Hive::local_machine, kUninstall, "CapFrameX", {{"DisplayName", platform::reg_text("CapFrameX")}});
    EXPECT_TRUE(status("capframex").installed);
    EXPECT_EQ(version_of(status("capframex"), 0), std::nullopt);
}

TEST_F(ToolStatusTest, AProgramFileAloneCountsAsInstalled) {
    // No uninstall entry exists in this test, and the file lies in the x86 folder, so that folder
    // has to be searched as well.
    program_file("C:\\Program Files (x86)\\CapFrameX\\CapFrameX.exe", "1.7.2");
    EXPECT_TRUE(status("capframex").installed);
    EXPECT_EQ(version_of(status("capframex"), 0), "1.7.2");

    // a folder of the program's name is no program file
    fs::create_directories(sim->environment().native_path("C:\\Program Files\\HWiNFO64\\HWiNFO64.EXE"));
    EXPECT_FALSE(status("hwinfo").installed);
}

TEST_F(ToolStatusTest, AToolIsInstalledOnlyWithAllItsParts) {
    entry(Hive::local_machine, kUninstall32, "Afterburner",
          {{"DisplayName", platform::reg_text("MSI Afterburner 4.6.5")},
           {"DisplayVersion", platform::reg_text("4.6.5")}});
    EXPECT_FALSE(status("afterburner").installed);
    EXPECT_TRUE(status("afterburner").parts[0].installed);
    EXPECT_FALSE(status("afterburner").parts[1].installed);
    // Only the second part is added. The tool's flag turning true shows that it is worked out from
    // both parts.
    entry(Hive::local_machine, kUninstall32, "RTSS",
          {{"DisplayName", platform::reg_text("RivaTuner Statistics Server 7.3.4")},
           {"DisplayVersion", platform::reg_text("7.3.4")}});
    EXPECT_TRUE(status("afterburner").installed);
    EXPECT_EQ(version_of(status("afterburner"), 1), "7.3.4");
}

TEST_F(ToolStatusTest, AnyPartsProgramRunningMarksTheToolRunning) {
    // The names are in lower case, so process names are matched without regard to case. rtss.exe
    // alone is enough for afterburner.
    processes = {system::ProcessEntry{.pid = 10, .name = "rtss.exe"},
                 system::ProcessEntry{.pid = 11, .name = "hwinfo64.exe"}};
    EXPECT_TRUE(status("afterburner").running) << "also with nothing installed";
    EXPECT_FALSE(status("afterburner").installed);
    EXPECT_TRUE(status("hwinfo").running);
    EXPECT_FALSE(status("capframex").running);
    // The whole process name has to match; one that merely begins with the program's name does not
    // count.
    processes = {system::ProcessEntry{.pid = 12, .name = "CapFrameX.exe.old"}};
    EXPECT_FALSE(status("capframex").running);
}

} // namespace
} // namespace pelvaro::tools
