/*
 * Checks that the first start for a folder and name becomes the primary instance and that later
 * ones hand it their command line. InstanceGuard::acquire settles the role, and serve passes
 * arriving messages to a callback on another thread, where Received stores them. A guard keeps its
 * role while the object lives, so the scopes in these tests are part of what they check.
 */
#include "app/shell/gtk/instance_guard.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pelvaro::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstanceGuardTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/guard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Only named here, not created: acquire has to make the folder itself.
        folder_ = root_ / "de.vokt.profile";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    fs::path folder_;
};

// What the running instance was handed, collected from the guard's thread.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<InstanceMessage> messages;

    void add(InstanceMessage m) {
        std::lock_guard lock(mutex);
        messages.push_back(std::move(m));
        changed.notify_all();
    }
    // Gives false after ten seconds, so a lost message fails the test instead of hanging it.
    // Messages that came before the call count as well.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return messages.size() >= count; });
    }
};

TEST(InstanceMessage, RoundTrip) {
    // Empty lists, empty arguments, quotes, a newline, a backslash and non-ASCII text must all
    // survive the encoding.
    for (const InstanceMessage& m : {InstanceMessage{}, InstanceMessage{{"/opt/Pelvaro", "--autostart"}, "/home/x"},
                                     InstanceMessage{{"", "a \"b\"", "ü\n\\"}, "/tmp/ü"}})
        EXPECT_EQ(decode_instance_message(encode_instance_message(m)), m);
    // Both fields are required and arguments must be a list; anything else decodes to no message
    // rather than to a partly filled one.
    for (const char* text : {"", "{}", R"({"arguments": ["a"]})", R"({"arguments": "a", "workingDir": "/"})", "[1]"})
        EXPECT_FALSE(decode_instance_message(text).has_value()) << text;
}

TEST_F(InstanceGuardTest, LaterStartsHandTheirCommandLineToTheFirst) {
    auto first = InstanceGuard::acquire(folder_, "instance", {{"Pelvaro"}, "/"});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->role(), InstanceGuard::Role::primary);
    Received received;
    first->serve([&](InstanceMessage m) { received.add(std::move(m)); });

    const InstanceMessage second_start{{"Pelvaro", "--updated", "token"}, "/home/spieler"};
    const InstanceMessage third_start{{"Pelvaro", "--autostart"}, "/"};
    // The starts run one after the other, so the messages must arrive in this order.
    for (const InstanceMessage& ours : {second_start, third_start}) {
        auto later = InstanceGuard::acquire(folder_, "instance", ours);
        ASSERT_TRUE(later.has_value());
        EXPECT_EQ(later->role(), InstanceGuard::Role::handed_over);
    }
    ASSERT_TRUE(received.wait_for(2));
    // No further start follows, so the list no longer changes and can be read without the lock.
    EXPECT_EQ(received.messages[0], second_start);
    EXPECT_EQ(received.messages[1], third_start);
    // The folder must be 0700 exactly, so that other users cannot reach the socket in it.
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(InstanceGuardTest, ASocketLeftByACrashedInstanceIsTakenOver) {
    fs::create_directories(folder_);
    // Bound and closed: the file stays, nobody listens.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_ / "instance.sock").string();
    // The path is 47 characters long and fits into sun_path, which holds 108 bytes on Linux.
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);

    // The leftover file would make a plain bind to this path fail, so acquire has to tell a dead
    // socket from a running instance.
    auto guard = InstanceGuard::acquire(folder_, "instance", {});
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(guard->role(), InstanceGuard::Role::primary);
}

TEST_F(InstanceGuardTest, AnEndedInstanceLeavesTheGuardFree) {
    {
        auto first = InstanceGuard::acquire(folder_, "instance", {});
        ASSERT_TRUE(first.has_value());
        ASSERT_EQ(first->role(), InstanceGuard::Role::primary);
    }
    auto next = InstanceGuard::acquire(folder_, "instance", {});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->role(), InstanceGuard::Role::primary);
}

TEST_F(InstanceGuardTest, NamesAreSeparateGuards) {
    // Both guards are alive at the same time in one folder, so the name alone must keep them
    // apart.
    auto a = InstanceGuard::acquire(folder_, "a", {});
    auto b = InstanceGuard::acquire(folder_, "b", {});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->role(), InstanceGuard::Role::primary);
    EXPECT_EQ(b->role(), InstanceGuard::Role::primary);
}

TEST_F(InstanceGuardTest, AFolderTooDeepForASocketIsAnError) {
    // 120 characters are a valid folder name but already too long for sun_path, so the failure
    // comes from the socket's address. It must be reported as an error, not as a role.
    const fs::path deep = root_ / std::string(120, 'x');
    auto guard = InstanceGuard::acquire(deep, "instance", {});
    ASSERT_FALSE(guard.has_value());
    EXPECT_NE(base::format_core_error(guard.error()).find("Der Schutz vor einem zweiten Start"), std::string::npos);
}

} // namespace
} // namespace pelvaro::app
