/*
 * Checks where the sockets behind Windows-style pipe names are put and which folders are refused
 * for them. The fixture points the environment variables into a temporary folder, so each test
 * decides which candidate is chosen: the runtime folder, then the state folder, then the one under
 * home. Tests then call prepare_pipe_folder and compare the folder or the German error text, while
 * some also create a listener and a client to see that these follow the same decision. Modes are
 * read back from the file system, as a usable folder has to be 0700.
 */
#include "pelvaro/platform/pipes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::platform {
namespace {

namespace fs = std::filesystem;

const std::string kPipe = "\\\\.\\pipe\\Pelvaro-test";

// Uses lstat so that a link is not followed; a path that cannot be read gives 0, which no expected
// mode equals. The mask drops the file type and keeps the permission bits.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The folders the pipes may go to, all in a temporary folder of the test's.
class PipeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Unset because a runtime folder would win over the state folder that the tests of this
        // fixture look into.
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        env.set("XDG_STATE_HOME", (dir / "state").string());
        env.set("HOME", (dir / "home").string());
        fs::create_directories(dir / "home");
    }

    fs::path state_folder() const { return dir / "state/pelvaro/pipes"; }

    // Members are destroyed in reverse order, so env goes before the folder its variables point
    // into.
    test::TempDir dir;
    test::ScopedEnv env;
};

TEST_F(PipeFolder, APrivateFolderOfTheUsersOwnNeverTheSharedTemporaryOne) {
    struct Case {
        const char* what;
        std::optional<std::string> runtime, state; // under the test's folder
        std::string folder;
    };
    const Case cases[] = {
        {"the state folder", std::nullopt, "state", "state/pelvaro/pipes"},
        {"the session's runtime folder first", "run", "state", "run/pelvaro-pipes"},
        {"without a state folder under home", std::nullopt, std::nullopt, "home/.local/state/pelvaro/pipes"},
    };
    for (const auto& c : cases) {
        test::TempDir base;
        test::ScopedEnv scoped;
        auto under = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
            return name ? std::optional((base / *name).string()) : std::nullopt;
        };
        // Only the runtime folder is made beforehand; the state and home folders do not exist yet,
        // so those cases also show that the whole chain is created.
        if (c.runtime)
            fs::create_directories(base / *c.runtime);
        scoped.set("XDG_RUNTIME_DIR", under(c.runtime));
        scoped.set("XDG_STATE_HOME", under(c.state));
        scoped.set("HOME", (base / "home").string());
        auto folder = base / c.folder;

        // Asked before the folder is prepared, so the path has to come from the environment alone.
        EXPECT_EQ(pipe_socket_path(kPipe), (folder / "Pelvaro-test").string()) << c.what;
        EXPECT_EQ(prepare_pipe_folder(), folder.string()) << c.what;
        EXPECT_EQ(mode_of(folder), 0700u) << c.what;
        // With a runtime folder the parent is "run", which the test made itself with the mode the
        // umask left, so it says nothing about prepare_pipe_folder.
        if (!c.runtime) { // folders made on the way are private too
            EXPECT_EQ(mode_of(folder.parent_path()), 0700u) << c.what;
        }
    }
}

TEST_F(PipeFolder, RelativeFoldersInTheEnvironmentAreIgnored) {
    env.set("XDG_RUNTIME_DIR", "run");
    env.set("XDG_STATE_HOME", "state");
    EXPECT_EQ(prepare_pipe_folder(), (dir / "home/.local/state/pelvaro/pipes").string());
}

TEST_F(PipeFolder, AFolderTooLongForASocketIsRefusedWithItsCause) {
    // The 80 characters of this one name already exceed the 66 allowed, however short the
    // temporary folder's path is.
    env.set("XDG_STATE_HOME", (dir / std::string(80, 's')).string());
    auto refused = prepare_pipe_folder();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), ::testing::HasSubstr("ist für die Verbindung zu lang (höchstens 66 Zeichen)."));
}

TEST_F(PipeFolder, APipeLivesInIt) {
    auto listener = PipeListener::create(kPipe);
    ASSERT_TRUE(listener);
    EXPECT_TRUE(fs::exists(state_folder() / "Pelvaro-test"));
    auto client = open_pipe(kPipe);
    ASSERT_TRUE(client);
    auto server = (*listener)->try_accept();
    // Two checks: the call must not have failed, and it must have found a waiting client.
    ASSERT_TRUE(server && *server);
    // Client and listener live in this one process, so the peer's pid is the test's own.
    EXPECT_EQ((*server)->peer_pid(), static_cast<std::uint32_t>(getpid()));
}

// Each refusal says which folder and why, and nothing is made in or through it.
TEST_F(PipeFolder, RefusedFoldersAreNamedWithTheirCause) {
    const auto folder = state_folder();
    const auto shown = "„" + folder.string() + "“";
    struct Case {
        const char* what;
        // A std::function, since the lambdas capture the folder and the fixture, which a plain
        // function pointer cannot hold.
        std::function<void()> prepare;
        std::string text;
    };
    const Case cases[] = {
        {"a symbolic link to a private folder",
         [&] {
             fs::create_directories(dir / "elsewhere");
             // The target is itself private, so the link is the only thing left to refuse.
             fs::permissions(dir / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(dir / "elsewhere", folder);
         },
         shown + " ist ein symbolischer Link und kein eigener Ordner."},
        {"a file",
         [&] {
             fs::create_directories(folder.parent_path());
             test::write_file(folder, "");
         },
         shown + " ist kein Ordner."},
        {"open to everyone",
         [&] {
             fs::create_directories(folder);
             // Set by chmod after creation, because the umask would take bits away from a mode
             // given to mkdir but does not affect chmod.
             chmod(folder.c_str(), 0777);
         },
         "Der Ordner " + shown + " ist auch anderen Benutzern zugänglich (Rechte 0777, erlaubt ist nur 0700)."},
        {"readable by everyone",
         [&] {
             fs::create_directories(folder);
             chmod(folder.c_str(), 0755);
         },
         "Der Ordner " + shown + " ist auch anderen Benutzern zugänglich (Rechte 0755, erlaubt ist nur 0700)."},
        {"open to the group",
         [&] {
             fs::create_directories(folder);
             // Search permission for the group alone, without read or write, is already too much.
             chmod(folder.c_str(), 0710);
         },
         "Der Ordner " + shown + " ist auch anderen Benutzern zugänglich (Rechte 0710, erlaubt ist nur 0700)."},
        {"a file where a folder above it belongs",
         [&] {
             fs::create_directories(dir / "state");
             test::write_file(dir / "state/pelvaro", "");
         },
         "Der Ordner „" + (dir / "state/pelvaro/pipes").string() +
             "“ lässt sich nicht anlegen: ein Teil des Pfads ist kein Ordner."},
    };
    for (const auto& c : cases) {
        // remove_all deletes a symbolic link and not what it points to, so the link's target needs
        // its own removal.
        fs::remove_all(dir / "state");
        fs::remove_all(dir / "elsewhere");
        c.prepare();
        auto prepared = prepare_pipe_folder();
        ASSERT_FALSE(prepared) << c.what;
        EXPECT_EQ(prepared.error(), c.text) << c.what;
        EXPECT_FALSE(PipeListener::create(kPipe)) << c.what;
        EXPECT_FALSE(open_pipe(kPipe)) << c.what;
        EXPECT_FALSE(fs::exists(dir / "elsewhere/Pelvaro-test")) << c.what << ": nothing through the link";
    }
}

TEST_F(PipeFolder, AFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can hand a folder to another user";
    fs::create_directories(state_folder());
    // A group of -1 leaves the group as it is. The folder keeps the mode the umask gave it,
    // commonly 0755, yet the owner is the cause expected in the text, so ownership has to be
    // reported ahead of the mode.
    ASSERT_EQ(chown(state_folder().c_str(), 4711, static_cast<gid_t>(-1)), 0);
    auto prepared = prepare_pipe_folder();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(),
              "Der Ordner „" + state_folder().string() + "“ gehört einem anderen Benutzer (Nummer 4711).");
    EXPECT_FALSE(PipeListener::create(kPipe));
}

} // namespace
} // namespace pelvaro::platform
