#include "app/ipc/dispatcher.hpp"

#include "app/ipc/task_threads.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace pelvaro::app {

namespace {

Result<base::json::Value> run_command(const CommandDef& def, const IpcPayload& arguments, AppHandle& handle,
                                      const CommandBody& body) {
    std::shared_ptr<App> app;
    if (def.takes_app()) {
        app = handle.state();
        if (!app)
            return base::fail(base::message_error(internal_error_text("Pelvaro ist noch nicht bereit.")));
    }
    auto args = TRY(read_arguments(def, arguments));
    if (!body)
        return base::fail(base::message_error(kNotInThisVersion));
    // The inputs, App among them, are let go before the answer leaves.
    CommandInputs inputs(def, std::move(app), handle, std::move(args));
    return body(inputs);
}

std::mutex tasks_mutex;
std::condition_variable tasks_done;
std::size_t running_tasks = 0;

// Counts a task from before its thread starts until after it has let go of everything.
struct TaskCount {
    TaskCount() {
        std::lock_guard lock(tasks_mutex);
        ++running_tasks;
    }
    TaskCount(const TaskCount&) = delete;
    TaskCount& operator=(const TaskCount&) = delete;
    ~TaskCount() {
        std::lock_guard lock(tasks_mutex);
        --running_tasks;
        tasks_done.notify_all();
    }
};

struct CommandTask {
    const CommandDef& def;
    IpcPayload arguments;
    CallAnswer answer;
    AppHandle& handle;
    CommandBody body;
};

void run_task(std::unique_ptr<CommandTask> task) {
    command_task(task->def, task->arguments, std::move(task->answer), task->handle, task->body);
}

// Never destroyed: idle threads may still wait on it while the process ends.
TaskThreads& task_threads() {
    static auto* threads = new TaskThreads(std::chrono::seconds(10));
    return *threads;
}

} // namespace

App& CommandInputs::app() const {
    if (!app_)
        throw std::logic_error(fmt::format("{} nimmt keinen Programmzustand", def_.name));
    return *app_;
}

std::size_t CommandInputs::index_of(std::string_view key) const {
    const auto args = def_.args();
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i].key == key)
            return i;
    throw std::logic_error(fmt::format("{} hat kein Argument {}", def_.name, key));
}

CommandBodies& CommandBodies::set(std::string_view name, CommandBody body) {
    auto index = find_command(name);
    if (!index)
        throw std::logic_error(fmt::format("Befehl {} gibt es nicht", name));
    bodies_[*index] = std::move(body);
    return *this;
}

void command_task(const CommandDef& def, const IpcPayload& arguments, CallAnswer answer, AppHandle& handle,
                  const CommandBody& body) {
    answer_with(answer, [&] { return run_command(def, arguments, handle, body); });
}

void start_command_task(std::size_t command, IpcCall call, AppHandle& handle, const CommandBodies& bodies) {
    // The task owns the answer from here on, so that it is answered however this ends.
    auto task = std::make_unique<CommandTask>(CommandTask{
        .def = kCommandTable.at(command),
        .arguments = std::move(call.arguments),
        .answer = CallAnswer(std::move(call.responder)),
        .handle = handle,
        .body = bodies.at(command),
    });
    CommandTask* unclaimed = task.get();
    // Counted until the job has let go of the task, after its answer.
    TaskThreads::Job job = [task = std::move(task), count = std::make_shared<TaskCount>()]() mutable {
        run_task(std::move(task));
    };
    try {
        task_threads().run(job);
    } catch (const std::exception& e) {
        // Only a thread that could not be started lands here, with the job still unclaimed.
        if (job)
            unclaimed->answer.reject(internal_error_text(e.what()));
    }
}

Dispatch dispatch_command(IpcCall& call, AppHandle& handle, const CommandBodies& bodies) {
    auto command = find_command(call.command);
    if (!command)
        return Dispatch::not_handled;
    start_command_task(*command, std::move(call), handle, bodies);
    return Dispatch::handled;
}

bool wait_for_command_tasks(std::chrono::milliseconds timeout) {
    std::unique_lock lock(tasks_mutex);
    return tasks_done.wait_for(lock, timeout, [] { return running_tasks == 0; });
}

std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

void handle_ipc_call(IpcCall call, AppHandle& handle, const CommandBodies& bodies) {
    if (dispatch_command(call, handle, bodies) == Dispatch::not_handled)
        CallAnswer(std::move(call.responder)).reject(command_not_found_text(call.command));
}

} // namespace pelvaro::app
