#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/compose/command_bodies.hpp"
#include "app/ipc/dispatcher.hpp"
#include "app/state/app.hpp"
#include "tests/app/support/fake_shell.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/sim_fixture.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace pelvaro::test {

using base::json::Value;

// How long a test waits for an answer before it calls the call lost. Answers come at once;
// this only bounds a fault.
inline constexpr std::chrono::seconds kAnswerDeadline{10};

struct Answer {
    bool resolved = false;
    Value value; // the result, or the refusal's JSON string

    std::string text() const { return value.is_string() ? value.get<std::string>() : base::json::write_compact(value); }
};

// What the responder of one call saw, shared with the test.
class AnswerBox {
public:
    void add(bool resolved, const Value& value) {
        std::lock_guard lock(mutex_);
        answers_.push_back({resolved, value});
        changed_.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // The one answer, once the call has let go of its responder; a second answer fails the test.
    Answer wait() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kAnswerDeadline, [&] { return released_; })) {
            ADD_FAILURE() << "the call was not answered";
            return {false, Value("<no answer>")};
        }
        EXPECT_EQ(answers_.size(), 1u) << "answered " << answers_.size() << " times";
        return answers_.empty() ? Answer{false, Value("<no answer>")} : answers_.front();
    }

    bool answered() {
        std::lock_guard lock(mutex_);
        return !answers_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
    bool released_ = false;
};

class RecordingResponder final : public app::Responder {
public:
    explicit RecordingResponder(std::shared_ptr<AnswerBox> box) : box_(std::move(box)) {}
    ~RecordingResponder() override { box_->release(); }
    void resolve(const Value& result) override { box_->add(true, result); }
    void reject(const Value& error) override { box_->add(false, error); }

private:
    std::shared_ptr<AnswerBox> box_;
};

inline app::IpcCall make_call(std::string name, app::IpcPayload arguments, std::shared_ptr<AnswerBox> box) {
    return app::IpcCall{
        .command = std::move(name),
        .arguments = std::move(arguments),
        .window = "main",
        .responder = std::make_unique<RecordingResponder>(std::move(box)),
    };
}

// A counter that tests wait on with a deadline, for bodies running on their own threads.
class Count {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool wait_for(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kAnswerDeadline, [&] { return count_ >= n; });
    }
    int value() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Holds bodies or jobs until the test opens it; opens by itself when the test ends early.
class Gate {
public:
    ~Gate() { open(); }
    void open() {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->opened.notify_all();
    }
    // For a body: false when the test never opened it. The state outlives a test that gave up,
    // and the deadline turns a body run on the dispatching thread into a failure, not a hang.
    auto waiter() const {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            return state->opened.wait_for(lock, test::kAnswerDeadline, [&] { return state->open; });
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The fake shell holding an App on an in-memory database, and calls through the real dispatcher.
// Bodies that look at the machine see a fresh simulated one of the test's own.
class IpcTest : public ::testing::Test {
protected:
    IpcTest() {
        // Before the App: the engine's process scanner keeps the machine it was made on.
        unsetenv(platform::kElevationMarker);
        sim = test::open_sim(machine_dir / "sim");
        platform::use_machine(sim);
        app = std::make_shared<app::App>(must(store::open_database(":memory:", clock)),
                                         engine::new_engine("vokt-helper.exe", {}), "/daten", "/opt/pelvaro",
                                         std::nullopt);
        shell.handle.manage(app);
    }

    std::shared_ptr<AnswerBox> send(std::string name, app::IpcPayload arguments = Value::object(),
                                    const app::CommandBodies& bodies = app::builtin_command_bodies()) {
        auto box = std::make_shared<AnswerBox>();
        app::handle_ipc_call(make_call(std::move(name), std::move(arguments), box), shell.handle, bodies);
        return box;
    }

    Answer call(std::string name, app::IpcPayload arguments = Value::object(),
                const app::CommandBodies& bodies = app::builtin_command_bodies()) {
        return send(std::move(name), std::move(arguments), bodies)->wait();
    }

    ~IpcTest() override { platform::use_machine(nullptr); }

    TempDir machine_dir;
    std::shared_ptr<platform::sim::SimMachine> sim;
    FakeClock clock;
    FakeShell shell;
    std::shared_ptr<app::App> app;
};

} // namespace pelvaro::test
