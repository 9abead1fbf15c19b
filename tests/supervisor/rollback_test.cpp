/*
 * Runs the roll-back of a failed update against real files in temporary folders. The single steps
 * come first: copying a tree, removing one and swapping in a database backup. RollBackTest then
 * runs the whole sequence on an installation built by UpdateScene, with a simulated machine
 * supplying the registry and a FakeClock counting the pauses. Folder contents are compared as
 * complete maps from tree_of, so a file too many fails as surely as a missing one.
 */
#include "supervisor/rollback.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "supervisor/path_match.hpp"
#include "tests/supervisor/supervisor_fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/planted_link.hpp"
#include "tests/support/sim_fixture.hpp"

namespace pelvaro::supervisor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::error_text;
using test::read_file;
using test::tree_of;
using test::write_file;

TEST(CopyDirTest, CopiesEveryLevelAndLinksAsTheFilesTheyNameOverWhatIsThere) {
    test::TempDir dir;
    fs::create_directories(dir / "from/a/b/c");
    write_file(dir / "from/top.txt", "top");
    write_file(dir / "from/a/b/c/deep.txt", "deep");
    fs::create_directories(dir / "from/empty");
    fs::create_symlink(dir / "from/top.txt", dir / "from/a/link.txt");
    // The target already exists with one clashing and one foreign file: the copy has to merge,
    // replacing top.txt and leaving kept.txt alone.
    fs::create_directories(dir / "to");
    write_file(dir / "to/top.txt", "old content");
    write_file(dir / "to/kept.txt", "kept");

    ASSERT_OK(copy_dir_recursive(dir / "from", dir / "to"));
    EXPECT_EQ(tree_of(dir / "to"), (std::map<std::string, std::string>{{"a/", ""},
                                                                       {"a/b/", ""},
                                                                       {"a/b/c/", ""},
                                                                       {"a/b/c/deep.txt", "deep"},
                                                                       {"a/link.txt", "top"},
                                                                       {"empty/", ""},
                                                                       {"kept.txt", "kept"},
                                                                       {"top.txt", "top"}}));
    // tree_of reads through links, so a link at this place would show "top" as well; only this
    // check tells a copy from a link.
    EXPECT_FALSE(fs::is_symlink(dir / "to/a/link.txt")) << "a copy, not a second link";
    // Neither new nor new/parents exists yet, so the copy has to create the missing parents too.
    ASSERT_OK(copy_dir_recursive(dir / "from/a", dir / "new/parents/a"));
    EXPECT_EQ(read_file(dir / "new/parents/a/b/c/deep.txt"), "deep");
}

TEST(CopyDirTest, ALinkToAFolderIsNeverFollowedAsAFolder) {
    test::TempDir dir;
    fs::create_directories(dir / "from/sub");
    write_file(dir / "from/sub/file.txt", "x");
    fs::create_directory_symlink(dir / "from", dir / "from/sub/loop"); // would copy forever
    auto result = copy_dir_recursive(dir / "from", dir / "to");
    // Finding the prefix at position 0 is a starts-with test; the rest of the message is left
    // open.
    EXPECT_EQ(error_text(result).rfind("Dateifehler: ", 0), 0u) << error_text(result);
    // This is the first folder that would appear if the link were followed.
    EXPECT_FALSE(fs::exists(dir / "to/sub/loop/sub"));
    EXPECT_EQ(error_text(copy_dir_recursive(dir / "missing", dir / "to2")),
              "Dateifehler: Das System kann die angegebene Datei nicht finden. (os error 2)");
}

TEST(RemoveDirTest, RemovesTheTreeAndAMissingFolderCountsAsRemoved) {
    test::TempDir dir;
    fs::create_directories(dir / "app/a/b");
    write_file(dir / "app/a/b/f", "x");
    ASSERT_OK(remove_dir_if_exists(dir / "app"));
    EXPECT_FALSE(fs::exists(dir / "app"));
    // The second call finds nothing left and must still succeed, so removal can be repeated.
    ASSERT_OK(remove_dir_if_exists(dir / "app"));
    ASSERT_OK(remove_dir_if_exists(dir / "no/such/folder"));
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// and its own live database path.
class RestoreDatabaseTest : public ::testing::Test {
protected:
    fs::path live() const { return dir / "pelvaro.db"; }
    test::TempDir dir;
};

TEST_F(RestoreDatabaseTest, PutsTheBackupInPlaceWithoutTheOldLog) {
    test::make_database(live(), "live");
    test::make_database(dir / "backup.db", "backup");
    // SQLite looks for its write-ahead log under the database's name plus "-wal". A log left over
    // from the old database must not end up beside the restored one, where its pages could be
    // mixed into it.
    write_file(live().string() + "-wal", "old log");
    write_file(live().string() + "-shm", "old index");
    ASSERT_OK(restore_database(dir / "backup.db", live()));
    EXPECT_EQ(read_file(live()), read_file(dir / "backup.db"));
    // ".neu" is the name under which the backup arrives beside the live database; once the swap is
    // done, nothing may remain there.
    for (const char* left : {"-wal", "-shm", ".neu"})
        EXPECT_FALSE(fs::exists(live().string() + left)) << left;
    // Neither log file there: the swap runs all the same.
    ASSERT_OK(restore_database(dir / "backup.db", live()));
}

TEST_F(RestoreDatabaseTest, ALinkPlantedAtTheIncomingNameIsNeverWrittenThrough) {
    test::make_database(live(), "live");
    test::make_database(dir / "backup.db", "backup");
    test::PlantedLink link(live().string() + ".neu", dir / "thesis.odt");
    ASSERT_OK(restore_database(dir / "backup.db", live()));
    EXPECT_TRUE(link.left_alone());
    // Had the link itself been moved into place, the live database would now be a link to the
    // other file.
    EXPECT_FALSE(fs::is_symlink(live()));
    EXPECT_EQ(read_file(live()), read_file(dir / "backup.db"));
}

TEST_F(RestoreDatabaseTest, ABackupThatFailsItsCheckTouchesNothing) {
    test::make_database(live(), "live");
    write_file(live().string() + "-wal", "log");
    const std::string before = read_file(live());
    write_file(dir / "text.db", "no database at all, just some text that is long enough to be read as a header");
    // SQLite accepts a file of zero bytes as an empty database, so this case has to be refused on
    // other grounds than the text file, and its message differs.
    write_file(dir / "empty.db", "");
    const std::pair<const char*, const char*> cases[] = {
        {"text.db", "Die Datei ist keine gültige Pelvaro-Sicherung."},
        {"empty.db", "Die Datei ist keine Pelvaro-Sicherung."},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(error_text(restore_database(dir / name, live())), text) << name;
        EXPECT_EQ(read_file(live()), before) << name;
        // The log may hold committed changes that are not yet in the main file, so a refused
        // restore must leave it beside the live database.
        EXPECT_TRUE(fs::exists(live().string() + "-wal")) << name;
        EXPECT_FALSE(fs::exists(live().string() + ".neu")) << name;
    }
}

// An installation of 2.0 that failed, its saved 1.0 in "previous", and the machine's registry.
class RollBackTest : public test::SimTest {
protected:
    // The order matters: the base class supplies `sim` and `dir`, the scene installs 1.0 and
    // creates data/updates, and the copy and `old_tree` are taken before the 2.0 files are
    // written. Taken later, both would already contain version 2.0.
    void SetUp() override {
        SimTest::SetUp();
        install = sim->drive() / "Program Files/Pelvaro";
        scene.emplace(install, dir / "data", "/bin/true");
        fs::copy(install, previous(), fs::copy_options::recursive);
        old_tree = tree_of(install);
        write_file(install / "version.txt", "2.0");
        write_file(install / "lib/new-only.txt", "neu");
        // Changes the marker in the existing live database, so its content differs from that of
        // the backup and a skipped restore shows.
        test::make_database(scene->database(), "changed by 2.0");
        context.clock = &clock;
        // The machine is handed over as a function, which lets a test replace it with one that
        // returns null.
        context.machine = [this] { return sim.get(); };
    }

    fs::path previous() const { return dir / "data/updates/previous"; }

    // Registers an installation as the failed update would leave it: already showing 2.0, with
    // `location` written exactly as given, quotes included.
    void add_entry(const std::string& name, const std::string& location) {
        std::string key = std::string(kUninstallKey) + "\\" + name;
        sim->set_registry_value(platform::Hive::current_user, key, "InstallLocation", platform::reg_text(location));
        sim->set_registry_value(platform::Hive::current_user, key, "DisplayVersion", platform::reg_text("2.0"));
    }
    std::string shown_version(const std::string& name) {
        auto value = sim->registry_value(platform::Hive::current_user, std::string(kUninstallKey) + "\\" + name,
                                         "DisplayVersion");
        return value ? platform::decode_utf16le(value->data) : "<none>";
    }

    fs::path install;
    // Optional because the scene can only be built in SetUp, once the install path is known.
    std::optional<test::UpdateScene> scene;
    std::map<std::string, std::string> old_tree;
    test::FakeClock clock;
    Context context;
};

TEST_F(RollBackTest, PutsFolderDatabaseAndShownVersionBack) {
    // The flag says whether the entry belongs to this installation and gets 1.0 back. The
    // simulated drive stands for C:, so the Windows spelling and the quoted host path both match.
    // Surrounding quotes, slashes and the drive letter's case are ignored; different case in
    // folder names or a subfolder is not a match.
    const std::pair<std::string, bool> entries[] = {
        {R"(C:\Program Files\Pelvaro)", true},  {R"("C:\Program Files\Pelvaro\")", true},
        {R"(c:/Program Files/Pelvaro/)", true}, {"\"" + install.string() + "\"", true},
        {R"(C:\program files\pelvaro)", false}, {R"(C:\Program Files\Pelvaro\bin)", false},
        {R"(C:\Games\Other)", false},
    };
    for (std::size_t i = 0; i < std::size(entries); ++i)
        add_entry(fmt::format("Entry{}", i), entries[i].first);
    // Without an InstallLocation there is nothing to compare, so this entry must keep its 2.0.
    sim->set_registry_value(platform::Hive::current_user, std::string(kUninstallKey) + "\\NoLocation", "DisplayVersion",
                            platform::reg_text("2.0"));
    write_file(scene->database().string() + "-wal", "log of 2.0");

    ASSERT_OK(roll_back(scene->job(), previous(), context));
    // Copying 1.0 over the folder would not be enough, since a copy keeps foreign files and
    // lib/new-only.txt would survive.
    EXPECT_EQ(tree_of(install), old_tree) << "files only 2.0 had are gone";
    EXPECT_EQ(read_file(scene->database()), read_file(scene->backup()));
    EXPECT_FALSE(fs::exists(scene->database().string() + "-wal"));
    EXPECT_TRUE(fs::exists(previous() / "version.txt")) << "the saved folder stays";
    for (std::size_t i = 0; i < std::size(entries); ++i)
        EXPECT_EQ(shown_version(fmt::format("Entry{}", i)), entries[i].second ? "1.0" : "2.0") << entries[i].first;
    EXPECT_EQ(shown_version("NoLocation"), "2.0");
    // No pauses means each folder step worked at its first try.
    EXPECT_EQ(clock.sleeps(), 0);
}

TEST_F(RollBackTest, AMissingInstallFolderOrRegistryKeyIsNoFailure) {
    fs::remove_all(install);
    ASSERT_OK(roll_back(scene->job(), previous(), context)); // no Uninstall key at all
    EXPECT_EQ(tree_of(install), old_tree);
    // The second run can reuse the same scene because a roll-back leaves both the saved folder and
    // the backup in place.
    context.machine = [] { return static_cast<platform::Machine*>(nullptr); };
    ASSERT_OK(roll_back(scene->job(), previous(), context)); // no machine to be had
}

TEST_F(RollBackTest, ACopyThatKeepsFailingIsTriedTwentyOneTimesAndStopsThere) {
    add_entry("Pelvaro", R"(C:\Program Files\Pelvaro)");
    const std::string changed_database = read_file(scene->database());
    // With the source gone, each copy attempt fails the same way: 21 tries with 20 pauses of 500
    // ms make the 10 s below.
    fs::remove_all(previous());
    auto result = roll_back(scene->job(), previous(), context);
    EXPECT_EQ(error_text(result), "Dateifehler: Das System kann die angegebene Datei nicht finden. (os error 2)");
    EXPECT_EQ(clock.sleeps(), 20);
    EXPECT_EQ(clock.slept(), 10s);
    // The folder comes before the database and the shown version, so a failure there leaves both
    // as 2.0 set them.
    EXPECT_EQ(read_file(scene->database()), changed_database) << "later steps are not tried";
    EXPECT_EQ(shown_version("Pelvaro"), "2.0");
}

TEST(LiesWithinTest, ComparesResolvedPathsPartByPart) {
    test::TempDir dir;
    fs::create_directories(dir / "app/data");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "app/data", dir / "elsewhere/data-link");
    struct Case {
        fs::path inner;
        bool within;
    };
    // The folder counts as within itself, its parent does not. "app2" merely begins with the same
    // letters, which a plain text comparison would accept. The link leads into app/data, so
    // data-link/updates is inside although its spelling is not, and although no such folder
    // exists.
    const Case cases[] = {
        {dir / "app", true},
        {dir / "app/data/pelvaro.db", true},
        {dir / "elsewhere/../app/data", true},
        {dir / "elsewhere/data-link/updates", true},
        {dir / "app2/data", false},
        {dir / "elsewhere/data", false},
        {dir.path(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lies_within(c.inner, dir / "app").value(), c.within) << c.inner;
    // A path ending in a separator has an empty last part, which a part-by-part comparison must
    // not demand of the inner path.
    EXPECT_TRUE(lies_within(dir / "app/data", dir / "app/").value()) << "a trailing separator";
}

} // namespace
} // namespace pelvaro::supervisor
